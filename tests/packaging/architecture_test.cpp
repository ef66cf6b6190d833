// ARCHITECTURE.md against the tree: every path it names exists, and its
// table of arrows between the rooms of src/ is the one the includes draw,
// with no circle.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace virove {
namespace {

namespace fs = std::filesystem;

using Arrows = std::map<std::string, std::set<std::string>>;

std::string architectureText() { return testing::readFile(VIROVE_SOURCE_DIR "/ARCHITECTURE.md"); }

// "room -> a, b, c" lines of the document's arrow table (a remark in
// parentheses may end a line).
Arrows drawnArrows(const std::string& text) {
  Arrows arrows;
  const std::regex line(R"(^([a-z]+) +->([a-z, ]*)(?:\(.*\))? *$)");
  std::istringstream in(text);
  for (std::string row; std::getline(in, row);) {
    std::smatch match;
    if (!std::regex_match(row, match, line)) {
      continue;
    }
    std::set<std::string>& to = arrows[match[1]];
    std::istringstream targets(match[2]);
    for (std::string target; std::getline(targets, target, ',');) {
      target.erase(0, target.find_first_not_of(' '));
      target.erase(target.find_last_not_of(' ') + 1);
      if (!target.empty()) {
        to.insert(target);
      }
    }
  }
  return arrows;
}

// The rooms each room of src/ includes from, read from the sources.
Arrows includedArrows() {
  Arrows arrows;
  const std::regex include(R"(^#include "([a-z_]+)/)");
  for (const fs::directory_entry& room : fs::directory_iterator(VIROVE_SOURCE_DIR "/src")) {
    if (!room.is_directory()) {
      continue;
    }
    const std::string name = room.path().filename();
    arrows[name];
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(room.path())) {
      std::ifstream in(file.path());
      for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, include) && match[1] != name) {
          arrows[name].insert(match[1]);
        }
      }
    }
  }
  return arrows;
}

TEST(Architecture, EveryPathItNamesExists) {
  const std::string text = architectureText();
  const std::regex path(R"(`((?:src|tests|scripts|fuzz|man|cmake|packaging|\.ci)/[A-Za-z0-9_./-]*)`)");
  std::size_t named = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it) {
    ++named;
    const std::string name = (*it)[1];
    EXPECT_TRUE(fs::exists(fs::path(VIROVE_SOURCE_DIR) / name)) << name << " is named but does not exist";
  }
  EXPECT_GT(named, 10u) << "the document names the files a newcomer needs";
}

TEST(Architecture, ItsArrowsAreTheOnesTheIncludesDraw) {
  const Arrows drawn = drawnArrows(architectureText());
  const Arrows included = includedArrows();
  for (const auto& [room, to] : included) {
    const auto found = drawn.find(room);
    ASSERT_NE(found, drawn.end()) << "src/" << room << "/ has no line in the arrow table";
    EXPECT_EQ(found->second, to) << "the arrows from " << room;
  }
  for (const auto& [room, to] : drawn) {
    EXPECT_TRUE(included.contains(room)) << room << " is drawn but src/" << room << "/ does not exist";
  }
  // No circle: rooms fall away one by one, each once nothing it needs is left.
  Arrows left = included;
  bool removed = true;
  while (removed && !left.empty()) {
    removed = false;
    for (auto it = left.begin(); it != left.end();) {
      bool needsAny = false;
      for (const std::string& to : it->second) {
        needsAny = needsAny || left.contains(to);
      }
      if (needsAny) {
        ++it;
      } else {
        it = left.erase(it);
        removed = true;
      }
    }
  }
  std::string circle;
  for (const auto& [room, to] : left) {
    circle += room + " ";
  }
  EXPECT_TRUE(left.empty()) << "rooms on a circle of includes: " << circle;
}

}  // namespace
}  // namespace virove
