// The defaults of -bin-ffprobe and -bin-ffmpeg as each build chooses them:
// the usual build keeps /usr/local/bin, the Debian package build points at
// /usr/bin/ffprobe and /usr/bin/virove-ffmpeg, and nothing else in the usage
// listing moves.
#include <algorithm>

#include <gtest/gtest.h>

#include "cli/flag_set.h"
#include "cli/option_registration.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::logMessages;
using testing::TempDir;

// The library's listing (pinned byte for byte by the Usage tests) with the
// two tool defaults a build chose.
std::string listingWithTools(const std::string& program, const std::string& ffprobe, const std::string& ffmpeg) {
  Options values;
  values.ffprobeBin = ffprobe;
  values.ffmpegBin = ffmpeg;
  FlagSet flags;
  registerOptions(flags, values);
  return flags.usage(program);
}

std::string toolLines(const std::string& ffprobe, const std::string& ffmpeg) {
  return "  -bin-ffmpeg string\n    \tbin-ffmpeg (default \"" + ffmpeg + "\")\n" +
         "  -bin-ffprobe string\n    \tbin-ffprobe (default \"" + ffprobe + "\")\n";
}

TEST(ToolDefaultsE2E, UsualBuildListsTheUsrLocalPaths) {
  // A test build configured with VIROVE_DEFAULT_* set expects those instead.
  const std::string ffprobe = *VIROVE_CONFIGURED_FFPROBE ? VIROVE_CONFIGURED_FFPROBE : "/usr/local/bin/ffprobe";
  const std::string ffmpeg = *VIROVE_CONFIGURED_FFMPEG ? VIROVE_CONFIGURED_FFMPEG : "/usr/local/bin/ffmpeg";
  const auto run = testing::runVirove({"-h"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err, listingWithTools(testing::kViroveBin, ffprobe, ffmpeg));
  EXPECT_NE(run.err.find(toolLines(ffprobe, ffmpeg)), std::string::npos) << run.err;
}

TEST(ToolDefaultsE2E, PackagedBuildListsThePackagePaths) {
  const auto run = testing::runVirovePackaged({"-h"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err, listingWithTools(testing::kVirovePackagedBin, "/usr/bin/ffprobe", "/usr/bin/virove-ffmpeg"));
  EXPECT_NE(run.err.find(toolLines("/usr/bin/ffprobe", "/usr/bin/virove-ffmpeg")), std::string::npos) << run.err;
}

TEST(ToolDefaultsE2E, PackagedBuildRunsTheToolsWithoutToolOptions) {
  TempDir dir;
  const std::string video = dir.file("recorded.mp4");
  testing::makeVideo(video, 1, {"-metadata", "creation_time=2019-10-05T04:03:22Z"}, "testsrc=size=160x120:rate=10");

  // Debian's ffprobe is /usr/bin/ffprobe: detect-time needs no -bin-ffprobe.
  const auto detect = testing::runVirovePackaged({"-detect-time", "-input", video});
  EXPECT_EQ(detect.exitStatus, 0) << detect.err;
  EXPECT_EQ(detect.out, R"({"creation_time":1570248202,"creation_time_offset":10})");

  // The transcode goes to /usr/bin/virove-ffmpeg, whether or not it is installed here.
  const auto clip = testing::runVirovePackaged(
      {"-input", video, "-target", dir.file("clip.mp4"), "-cut-from", "0:0.000000", "-cut-to", "0:1.000000", "-size", "1"});
  const auto messages = logMessages(clip.err);
  const bool namesDriver = std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
    return message.rfind("FFmpeg args will be used: [/usr/bin/virove-ffmpeg -ss 0:0.000000 ", 0) == 0;
  });
  EXPECT_TRUE(namesDriver) << clip.err;
}

}  // namespace
}  // namespace virove
