/*
 * Gives tests a private folder on disk and small helpers to fill it and look at it again. The
 * constructor creates the folder and the destructor deletes it with its contents, so paths handed
 * out by write are good only while the object lives. The free functions work on paths alone and
 * keep no state.
 */
#include "test_support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace virove::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/virove-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // With an error code given, a failed removal is ignored instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content, bool executable) const {
  const std::string full = file(name);
  {
    // The inner block closes the stream before the return, so a script written here can be read or
    // started at once.
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(full.c_str(), executable ? 0755 : 0644);
  return full;
}

// A file that cannot be opened reads as an empty string, the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> splitNulTerminated(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (const char c : text) {
    if (c == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Text after the last NUL is dropped: "a\0\0b" gives "a" and "".
  return out;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> scratchFolders(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : namesIn(folder)) {
    if (name.starts_with(".virove-ffmpeg-")) {
      found.push_back(name);
    }
  }
  return found;
}

}  // namespace virove::testing
