#include "encoder/seek_check.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support/fake_file_system.h"

namespace virove {
namespace {

// Sets (or, for nullptr, unsets) an environment variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the ffprobe lookup sees of a file is asked of the file system: here
// the fake's files, which exist nowhere else.
TEST(FindRealFfprobe, TheVariableThenBesideFfmpegThenPath) {
  testing::FakeFileSystem fs;
  fs.addFolder("/opt/ff");
  fs.addFile("/opt/ff/ffmpeg", "", 0755);
  fs.addFile("/opt/ff/ffprobe", "", 0755);
  fs.addFolder("/tools/folder");
  fs.addFile("/tools/probe", "", 0755);
  fs.addFile("/tools/plain", "", 0644);
  fs.addFolder("/other/ffprobe");
  const ScopedVariable path("PATH", "/nowhere");
  {
    const ScopedVariable unset(kRealFfprobeVariable, nullptr);
    Expected<std::string> found = findRealFfprobe("/opt/ff/ffmpeg", fs);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, "/opt/ff/ffprobe");

    found = findRealFfprobe("/other/ffmpeg", fs);
    ASSERT_FALSE(found.has_value()) << "a folder named ffprobe is no ffprobe";
    EXPECT_EQ(found.error().message,
              "no ffprobe beside /other/ffmpeg or in PATH (VIROVE_REAL_FFPROBE names one)");
    EXPECT_EQ(found.error().kind, ErrorKind::ToolMissing);
  }
  {
    const ScopedVariable named(kRealFfprobeVariable, "/tools/probe");
    const Expected<std::string> found = findRealFfprobe("/opt/ff/ffmpeg", fs);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, "/tools/probe");
  }
  for (const char* unusable : {"/tools/folder", "/tools/plain", "/tools/missing"}) {
    const ScopedVariable named(kRealFfprobeVariable, unusable);
    const Expected<std::string> found = findRealFfprobe("/opt/ff/ffmpeg", fs);
    ASSERT_FALSE(found.has_value()) << unusable;
    EXPECT_EQ(found.error().message,
              std::string("no ffprobe at ") + unusable + " (from VIROVE_REAL_FFPROBE)");
    EXPECT_EQ(found.error().tool, unusable);
  }
}

}  // namespace
}  // namespace virove
