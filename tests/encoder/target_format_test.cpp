/*
 * Checks the string decisions about a target's output format: the extension taken from its name,
 * whether that extension is common enough to skip a query to ffmpeg, whether it implies H.264, and
 * the query itself. No test here starts ffmpeg; the query is compared as an argument list and its
 * answer as sample error text.
 */
#include "encoder/target_format.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(FormatExtension, TheExtensionTheEncodesAreNamedWith) {
  const struct {
    std::string given;
    bool writeInPlace;
    std::string extension;
  } cases[] = {
      {"clip.mp4", false, "mp4"},
      {"/v/a.b/clip.MKV", false, "MKV"},
      {"clip", false, ""},
      {"clip.mkv.", false, ""},
      {"clip.mp-4", false, ""},  // the private files carry no such extension
      {"a.b/clip", false, ""},
      // Written in place, the name reaches ffmpeg as it is: the last "." of
      // the whole path counts.
      {"/dev/null", true, ""},
      {"null.mp4", true, "mp4"},
      {"/v/a.b/fifo", true, "b/fifo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatExtension(TargetFile{c.given, c.given, c.writeInPlace, std::nullopt}), c.extension) << c.given;
  }
}

TEST(FormatCheck, CommonExtensionsNeedNoAsking) {
  for (const char* common : {"mp4", "MP4", "mov", "m4v", "mkv", "ts", "avi", "png", "Jpg", "jpeg"}) {
    EXPECT_TRUE(isCommonFormatExtension(common)) << common;
  }
  // Whole extensions are matched, so neither mp nor mp44 passes for mp4.
  for (const char* other : {"", "xyz", "webm", "ffmeta", "mp", "mp44", "b/fifo"}) {
    EXPECT_FALSE(isCommonFormatExtension(other)) << other;
  }
}

TEST(DefaultsToH264, TheFormatsWhoseDefaultVideoEncoderIsH264) {
  for (const char* h264 : {"mp4", "MP4", "m4v", "mov", "mkv", "f4v", "ismv", "psp", "h264", "264"}) {
    EXPECT_TRUE(defaultsToH264(h264)) << h264;
  }
  // ts and avi count as common above but do not default to H.264, so the two lists cannot be
  // merged.
  for (const char* other : {"", "png", "jpg", "ts", "avi", "webm", "3gp", "flv", "gif", "mp44"}) {
    EXPECT_FALSE(defaultsToH264(other)) << other;
  }
}

TEST(FormatCheck, TheRunAndItsAnswer) {
  // A path below /dev/null can never be created, so the run leaves no file behind while its
  // extension still makes ffmpeg choose a format.
  EXPECT_EQ(formatCheckArgs("/usr/bin/ffmpeg", "xyz"),
            (std::vector<std::string>{"/usr/bin/ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-vn",
                                      "-an", "-sn", "-dn", "/dev/null/format-check.xyz"}));
  EXPECT_TRUE(reportsNoOutputFormat(
      "[NULL @ 0x5582022e69c0] Unable to find a suitable output format for '/dev/null/format-check.xyz'\n"
      "/dev/null/format-check.xyz: Invalid argument\n"));
  // Both errors arise after a format was chosen, so they do not count as a missing one.
  EXPECT_FALSE(reportsNoOutputFormat("Output file #0 does not contain any stream\n"));
  EXPECT_FALSE(reportsNoOutputFormat("/dev/null/format-check.ffmeta: Not a directory\n"));
  EXPECT_EQ(noOutputFormatMessage("still.xyz"),
            "refusing to encode: ffmpeg has no output format for the target still.xyz (it picks one by the "
            "name's extension)");
}

}  // namespace
}  // namespace virove
