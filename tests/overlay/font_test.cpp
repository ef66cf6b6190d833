/*
 * Checks the font file lookup against real files, links and folders in a temporary directory:
 * first the test of a single path, then the choice of the first usable path in a list, then the
 * message when none is usable.
 */
#include "overlay/font.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

TEST(FontLookup, ExistenceFollowsLinksAndRejectsDirectories) {
  TempDir dir;
  const std::string file = dir.write("Arial Unicode.ttf", "font");
  std::filesystem::create_directory(dir.file("folder.ttf"));
  ::symlink(file.c_str(), dir.file("link.ttf").c_str());
  ::symlink(dir.file("gone.ttf").c_str(), dir.file("dangling.ttf").c_str());
  EXPECT_TRUE(isFileExists(file));
  EXPECT_TRUE(isFileExists(dir.file("link.ttf")));
  // A device node counts as existing: directories are turned away, not everything that is other
  // than a regular file.
  EXPECT_TRUE(isFileExists("/dev/null"));
  EXPECT_FALSE(isFileExists(dir.file("dangling.ttf")));
  EXPECT_FALSE(isFileExists(dir.file("folder.ttf")));
  EXPECT_FALSE(isFileExists(dir.file("missing.ttf")));
  // Going on below a regular file must give a plain false, the same as a missing name.
  EXPECT_FALSE(isFileExists(file + "/below-a-file"));
  EXPECT_FALSE(isFileExists("C:\\Windows\\Fonts\\arial.ttf"));
}

TEST(FontLookup, FirstExistingCandidateWins) {
  TempDir dir;
  const std::string first = dir.write("a.ttf", "font");
  const std::string second = dir.write("b.ttf", "font");
  std::filesystem::create_directory(dir.file("dir.ttf"));
  EXPECT_EQ(getExistedFont({first, second}).value(), first);
  EXPECT_EQ(getExistedFont({dir.file("missing.ttf"), second}).value(), second);
  // The directory stands first but is passed over, so the choice follows the rule of isFileExists,
  // not the mere presence of a name.
  EXPECT_EQ(getExistedFont({dir.file("dir.ttf"), second}).value(), second);
  EXPECT_TRUE(getExistedFont({first}).has_value());
}

TEST(FontLookup, ErrorListsEveryCandidate) {
  const auto none = getExistedFont({"/Library/Fonts/Arial.ttf", "/Library/Fonts/Arial Unicode.ttf"});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message,
            "cannot find any font path in [/Library/Fonts/Arial.ttf /Library/Fonts/Arial Unicode.ttf]");
  const auto empty = getExistedFont({});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message, "cannot find any font path in []");
}

}  // namespace
}  // namespace virove
