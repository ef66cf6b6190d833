/*
 * Checks that paths inside the driver's private folder are shown to the user under the clip's own
 * name. withTargetForPrivateFiles rewrites a complete text, while PrivateNameFilter does the same
 * for output that arrives in pieces, holding back an unfinished record until its line end, a size
 * limit or finish().
 */
#include "encoder/private_names.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

constexpr std::string_view kFolder = "./.virove-ffmpeg-J8OlUh";

// The whole path is replaced, extensions included, up to the quote, colon, space or line end after
// it. A match needs the exact folder, a slash and at least one character of a file name.
TEST(WithTargetForPrivateFiles, NamesTheTargetWhereFfmpegNamedItsPrivateFile) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"[NULL @ 0x55] Unable to find a suitable output format for './.virove-ffmpeg-J8OlUh/encode-1'\n",
       "[NULL @ 0x55] Unable to find a suitable output format for 'my clip'\n"},
      {"./.virove-ffmpeg-J8OlUh/encode-2.mp4: No space left on device\n", "my clip: No space left on device\n"},
      {"./.virove-ffmpeg-J8OlUh/x264-0.log.mbtree: Permission denied\n", "my clip: Permission denied\n"},
      {"a ./.virove-ffmpeg-J8OlUh/still.png and ./.virove-ffmpeg-J8OlUh/encode-1.mkv\n",
       "a my clip and my clip\n"},
      // Not a file of the folder: the folder alone, a longer name, another folder.
      {"in ./.virove-ffmpeg-J8OlUh/\n", "in ./.virove-ffmpeg-J8OlUh/\n"},
      {"./.virove-ffmpeg-J8OlUh\n", "./.virove-ffmpeg-J8OlUh\n"},
      {"./.virove-ffmpeg-J8OlUhX/encode-1\n", "./.virove-ffmpeg-J8OlUhX/encode-1\n"},
      {"./.virove-ffmpeg-Other1/encode-1\n", "./.virove-ffmpeg-Other1/encode-1\n"},
      {"frame=  120 fps= 30 time=00:00:04.00\r", "frame=  120 fps= 30 time=00:00:04.00\r"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withTargetForPrivateFiles(c.text, kFolder, "my clip"), c.shown) << c.text;
  }
  EXPECT_EQ(withTargetForPrivateFiles("/v/.virove-ffmpeg-a/encode-1: x", "/v/.virove-ffmpeg-a", "/v/c.mp4"),
            "/v/c.mp4: x");
}

TEST(PrivateNameFilter, RecordsSplitAnywhereComeOutWholeAndNamed) {
  // Progress records end in \r, messages in \n, and the last record has no end at all.
  const std::string text =
      "frame=    1 time=00:00:00.00\rframe=    5 time=00:00:00.40\n"
      "Unable to find a suitable output format for './.virove-ffmpeg-J8OlUh/encode-1'\n"
      "./.virove-ffmpeg-J8OlUh/encode-1: Invalid argument";
  const std::string shown =
      "frame=    1 time=00:00:00.00\rframe=    5 time=00:00:00.40\n"
      "Unable to find a suitable output format for 'clip'\n"
      "clip: Invalid argument";
  // Sizes run from single bytes to the whole text, so the splits fall at every point inside the
  // folder's name too.
  for (std::size_t size = 1; size <= text.size(); ++size) {
    PrivateNameFilter filter(std::string(kFolder), "clip");
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += size) {
      const std::string piece = text.substr(at, size);
      const std::string given = filter.take(piece);
      // Whatever comes out ends a record; nothing is held past one.
      if (!given.empty()) {
        EXPECT_TRUE(given.back() == '\n' || given.back() == '\r') << size;
      }
      out += given;
    }
    // The last record can only come out here, since take() gives out nothing that lacks a line end
    // in this text.
    out += filter.finish();
    EXPECT_EQ(out, shown) << "pieces of " << size;
  }
}

TEST(PrivateNameFilter, TextWithoutLineEndsIsNotHeldForever) {
  PrivateNameFilter filter(std::string(kFolder), "clip");
  const std::string block(1024, 'x');
  std::string out;
  for (int i = 0; i < 100; ++i) {
    out += filter.take(block);
  }
  // 102400 bytes went in without a line end, and at least 65536 must be out before finish(), so no
  // more than 36864 may still be held.
  EXPECT_GE(out.size(), 64u * 1024);
  out += filter.finish();
  // The forced release must neither lose nor repeat a byte.
  EXPECT_EQ(out, std::string(100 * 1024, 'x'));
}

}  // namespace
}  // namespace virove
