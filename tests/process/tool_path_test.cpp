/*
 * Checks which path arguments get "./" put in front, so that a tool takes them as files and not as
 * options or protocols. An absolute path, or one with a "/" before its first colon, such as
 * dir/a:b.mp4, comes back unchanged, and so does an empty one.
 */
#include "process/tool_path.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(ToolPathArgument, RelativePathsTheToolWouldMisreadGetADotSlash) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      // Read as options.
      {"-in.mov", "./-in.mov"},
      {"-", "./-"},
      // Read as protocols: a ":" with no "/" before it.
      {"http://example.com/a.mp4", "./http://example.com/a.mp4"},
      {"pipe:1", "./pipe:1"},
      {"concat:a.mp4|b.mp4", "./concat:a.mp4|b.mp4"},
      {"file:a.mp4", "./file:a.mp4"},
      {"clip 12:30.mp4", "./clip 12:30.mp4"},
      {"C:\\clips\\a.mov", "./C:\\clips\\a.mov"},
      {":", "./:"},
      // Left alone.
      {"", ""},
      {"a.mp4", "a.mp4"},
      {"out-.mp4", "out-.mp4"},
      {"dir/a:b.mp4", "dir/a:b.mp4"},
      {"./pipe:1", "./pipe:1"},
      {"/-in.mov", "/-in.mov"},
      {"/clips/pipe:1", "/clips/pipe:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolPathArgument(c.path), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace virove
