#include "cli/hints.h"

#include <gtest/gtest.h>

#include "cli/option_registration.h"
#include "config/options.h"

namespace virove {
namespace {

std::optional<ParseStop> stopOf(const std::vector<std::string>& args) {
  Options values;
  FlagSet flags;
  registerOptions(flags, values);
  EXPECT_FALSE(flags.parse(args));
  return findParseStop(args, flags);
}

TEST(ParseStopHint, FoundOnlyWhenArgumentsWereLeftUnread) {
  const auto afterSwitch = stopOf({"-print-time", "false", "-input", "a.mp4", "-size", "3"});
  ASSERT_TRUE(afterSwitch);
  EXPECT_EQ(afterSwitch->word, "false");
  EXPECT_EQ(afterSwitch->ignoredAfter, 4u);
  EXPECT_EQ(afterSwitch->switchBefore, "print-time");

  const auto afterValue = stopOf({"--input", "a.mp4", "b.mp4", "-size=3"});
  ASSERT_TRUE(afterValue);
  EXPECT_EQ(afterValue->word, "b.mp4");
  EXPECT_EQ(afterValue->ignoredAfter, 1u);
  EXPECT_EQ(afterValue->switchBefore, "");

  const auto loneDash = stopOf({"-batch=true", "-", "x"});
  ASSERT_TRUE(loneDash);
  EXPECT_EQ(loneDash->switchBefore, "") << "the switch had its value";

  EXPECT_FALSE(stopOf({"-input", "a.mp4"}));
  EXPECT_FALSE(stopOf({"-print-time", "false"})) << "nothing after the word";
  EXPECT_FALSE(stopOf({"-input", "a.mp4", "--", "-size", "3"})) << "\"--\" ends the options on purpose";
  EXPECT_FALSE(stopOf({}));
}

TEST(FailureHints, OneLinePerCause) {
  const HintContext defaults{"/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe", std::nullopt};
  const HintContext bareNames{"ffmpeg", "ffprobx", std::nullopt};
  const std::string ffmpegStderr =
      "  libpostproc    56.  6.100 / 56.  6.100\nUnrecognized option 'allow_sw'.\nError splitting the "
      "argument list: Option not found\n: exit status 1";
  const struct {
    std::string message;
    HintContext context;
    std::vector<std::string> hints;
  } cases[] = {
      {"ff command failed: exec failed: running /usr/local/bin/ffprobe -v quiet a.mp4 -show_entries "
       "stream=r_frame_rate -of compact=p=0:nk=1 -select_streams v:0 failed with stderr : start "
       "/usr/local/bin/ffprobe: no such file or directory",
       defaults,
       {"hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare "
        "name "
        "such as -bin-ffprobe=ffprobe is looked up in PATH)"}},
      {"ffmpegProcessVideo command error: exec failed: running /usr/local/bin/ffmpeg -ss 0:0.000000 -i a.mp4 "
       "... failed with stderr : start /usr/local/bin/ffmpeg: no such file or directory",
       defaults,
       {"hint: /usr/local/bin/ffmpeg does not exist; give the ffmpeg program with -bin-ffmpeg (a bare name "
        "such as -bin-ffmpeg=ffmpeg is looked up in PATH)"}},
      {"ff command failed: exec failed: running ffprobx -v quiet a.mp4 failed with stderr : start ffprobx: "
       "executable file not found in $PATH",
       bareNames,
       {"hint: no \"ffprobx\" in the PATH directories; give the ffprobe program's full path with "
        "-bin-ffprobe"}},
      {"ffmpegProcessVideo command error: exec failed: running ffmpeg -ss 0:0.000000 ... failed with "
       "stderr " +
           ffmpegStderr,
       bareNames,
       {"hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264"}},
      {"ffmpegProcessVideo command error: ... failed with stderr [vost#0:0 @ 0x1] Unknown encoder "
       "'h264_videotoolbox'\n: exit status 1",
       defaults,
       {"hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264"}},
      {"parse target size '' as float failed skip",
       HintContext{"ffmpeg", "ffprobe", ParseStop{"false", 4, "print-time"}},
       {"hint: option parsing stopped at \"false\", so the 4 arguments after it were not read; a switch "
        "takes "
        "its value only with \"=\", as in -print-time=false"}},
      {"parse target size '' as float failed skip",
       HintContext{"ffmpeg", "ffprobe", ParseStop{"a\x1b.mp4", 1, ""}},
       {"hint: option parsing stopped at \"a\\x1b.mp4\", so the argument after it was not read; a switch "
        "takes "
        "its value only with \"=\", as in -print-time=false"}},
      // A stopped parse is named first: it is what made the run go wrong.
      {"ff command failed: ... start /usr/local/bin/ffprobe: no such file or directory",
       HintContext{"/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe", ParseStop{"x", 2, ""}},
       {"hint: option parsing stopped at \"x\", so the 2 arguments after it were not read; a switch takes "
        "its "
        "value only with \"=\", as in -print-time=false",
        "hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare "
        "name "
        "such as -bin-ffprobe=ffprobe is looked up in PATH)"}},
      // A camera's recording time, in clip, still, batch and detect-time mode alike.
      {"ff command failed: Unmarshal json error: cannot parse \"2006-10-29 14:33:55\" in "
       "format.tags.creation_time as an RFC 3339 time",
       defaults,
       {"hint: the recording time \"2006-10-29 14:33:55\" in format.tags.creation_time is not an RFC 3339 "
        "time (such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
        "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false"}},
      {"ff command failed: Unmarshal json error: cannot parse \"\" in streams[0].tags.creation_time as an RFC "
       "3339 time",
       defaults,
       {"hint: the recording time \"\" in streams[0].tags.creation_time is not an RFC 3339 time "
        "(such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
        "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false"}},
      {"ff command failed: Unmarshal json error: unexpected end of input", defaults, {}},
      // Failures with nothing to add.
      {"ff command failed: exec failed: running /usr/bin/ffprobe ... failed with stderr : exit status 1",
       defaults,
       {}},
      {"Parse time error: parsing time \"60:0.000000\": minute out of range\n", defaults, {}},
      {"ff command failed: ... start /usr/bin/ffprobe: no such file or directory", defaults, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureHints(c.message, c.context), c.hints) << c.message;
  }
}

}  // namespace
}  // namespace virove
