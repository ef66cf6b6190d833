#include "cli/hints.h"

#include <gtest/gtest.h>

#include "cli/option_registration.h"
#include "config/options.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

// A single-clip run with an input given, as most failing runs are.
HintContext context(std::string ffmpeg, std::string ffprobe) {
  HintContext c;
  c.ffmpegBin = std::move(ffmpeg);
  c.ffprobeBin = std::move(ffprobe);
  c.inputPath = "a.mp4";
  c.targetPath = "out.mp4";
  c.cutFrom = "0:0.000000";
  c.cutTo = "0:1.000000";
  c.size = "1";
  c.input = PathState::File;
  c.target = PathState::Missing;
  return c;
}

TEST(FailureHints, OneLinePerCause) {
  const HintContext defaults = context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe");
  const HintContext bareNames = context("ffmpeg", "ffprobx");
  const std::string ffmpegStderr =
      "  libpostproc    56.  6.100 / 56.  6.100\nUnrecognized option 'allow_sw'.\nError splitting the "
      "argument list: Option not found\n: exit status 1";
  const auto missing = [](std::string message, std::string tool) {
    return Error{std::move(message), ErrorKind::ToolMissing, std::move(tool)};
  };
  const auto failed = [](std::string message, ErrorKind kind = ErrorKind::ToolFailed) {
    return Error{std::move(message), kind};
  };
  const struct {
    Error error;
    HintContext context;
    std::vector<std::string> hints;
  } cases[] = {
      {missing("ff command failed: exec failed: running /usr/local/bin/ffprobe -v quiet a.mp4 -show_entries "
               "stream=r_frame_rate -of compact=p=0:nk=1 -select_streams v:0 failed with stderr : start "
               "/usr/local/bin/ffprobe: no such file or directory",
               "/usr/local/bin/ffprobe"),
       defaults,
       {"hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare "
        "name "
        "such as -bin-ffprobe=ffprobe is looked up in PATH)"}},
      {missing("ffmpegProcessVideo command error: exec failed: running /usr/local/bin/ffmpeg -ss 0:0.000000 -i "
               "a.mp4 ... failed with stderr : start /usr/local/bin/ffmpeg: no such file or directory",
               "/usr/local/bin/ffmpeg"),
       defaults,
       {"hint: /usr/local/bin/ffmpeg does not exist; give the ffmpeg program with -bin-ffmpeg (a bare name "
        "such as -bin-ffmpeg=ffmpeg is looked up in PATH)"}},
      {missing("ff command failed: exec failed: running ffprobx -v quiet a.mp4 failed with stderr : start "
               "ffprobx: executable file not found in $PATH",
               "ffprobx"),
       bareNames,
       {"hint: no \"ffprobx\" in the PATH directories; give the ffprobe program's full path with "
        "-bin-ffprobe"}},
      {failed("ffmpegProcessVideo command error: exec failed: running ffmpeg -ss 0:0.000000 ... failed with "
              "stderr " +
                  ffmpegStderr,
              ErrorKind::EncoderMissing),
       bareNames,
       {"hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264"}},
      {failed("ffmpegProcessVideo command error: ... failed with stderr [vost#0:0 @ 0x1] Unknown encoder "
              "'h264_videotoolbox'\n: exit status 1",
              ErrorKind::EncoderMissing),
       defaults,
       {"hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264"}},
      {missing("ff command failed: ... start /usr/local/bin/ffprobe: no such file or directory",
               "/usr/local/bin/ffprobe"),
       context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe"),
       {"hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare "
        "name such as -bin-ffprobe=ffprobe is looked up in PATH)"}},
      // A camera's recording time, in clip, still, batch and detect-time mode alike.
      {failed("ff command failed: Unmarshal json error: cannot parse \"2006-10-29 14:33:55\" in "
              "format.tags.creation_time as an RFC 3339 time",
              ErrorKind::BadInput),
       defaults,
       {"hint: the recording time \"2006-10-29 14:33:55\" in format.tags.creation_time is not an RFC 3339 "
        "time (such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
        "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false"}},
      {failed("ff command failed: Unmarshal json error: cannot parse \"\" in streams[0].tags.creation_time as "
              "an RFC 3339 time",
              ErrorKind::BadInput),
       defaults,
       {"hint: the recording time \"\" in streams[0].tags.creation_time is not an RFC 3339 time "
        "(such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
        "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false"}},
      {failed("ff command failed: Unmarshal json error: unexpected end of input", ErrorKind::BadInput), defaults, {}},
      // Failures with nothing to add.
      {failed("ff command failed: exec failed: running /usr/bin/ffprobe ... failed with stderr : exit status 1"),
       defaults,
       {}},
      {missing("ff command failed: ... start /usr/bin/ffprobe: no such file or directory", "/usr/bin/ffprobe"),
       defaults,
       {}},
      // The kind decides, not the text.
      {failed("exec failed: running /usr/local/bin/ffprobe ... : start /usr/local/bin/ffprobe: no such file or "
              "directory"),
       defaults,
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureHints(c.error, c.context), c.hints) << c.error.message;
  }
}

constexpr const char* kOffsetHint =
    "hint: offsets are written as seconds (95), minutes:seconds (1:35) or hours:minutes:seconds (1:01:35), "
    "each with a fraction if needed (1:35.5)";

// The common mistakes, each with the error it ends in today and the hint that
// names its cause.
TEST(FailureHints, CommonMistakes) {
  const std::string probeFailed =
      "ff command failed: exec failed: running /usr/local/bin/ffprobe -v quiet nosuch.mp4 -show_entries "
      "stream=r_frame_rate -of compact=p=0:nk=1 -select_streams v:0 failed with stderr : exit status 1";
  const std::string encodeFailed = "ffmpegProcessVideo command error: exec failed: running ...: exit status 1";
  const auto run = [](auto change) {
    HintContext c = context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe");
    c.inputPath = "nosuch.mp4";
    change(c);
    return c;
  };
  const auto same = [](HintContext&) {};
  const struct {
    std::string name;
    std::string message;
    HintContext context;
    ErrorKind kind;
    std::vector<std::string> hints;
  } cases[] = {
      {"missing input", probeFailed, run([](HintContext& c) { c.input = PathState::Missing; }),
       ErrorKind::ToolFailed, {"hint: nosuch.mp4 does not exist"}},
      {"folder as input", probeFailed, run([](HintContext& c) { c.input = PathState::Folder; }),
       ErrorKind::ToolFailed, {"hint: nosuch.mp4 is a folder; -input takes a video file"}},
      {"text file as input", probeFailed, run(same), ErrorKind::ToolFailed,
       {"hint: ffprobe finds no video in nosuch.mp4; -input takes a video file"}},
      {"input with a space", "ff command failed: exec failed: running /usr/local/bin/ffprobe -v quiet my trip.mp4 "
       "-show_entries ...: exit status 1",
       run([](HintContext& c) { c.inputPath = "my trip.mp4"; c.input = PathState::Missing; }),
       ErrorKind::ToolFailed, {"hint: \"my trip.mp4\" does not exist"}},
      {"no input", "ff command failed: exec failed: running /usr/local/bin/ffprobe -v quiet  -show_entries "
       "...: exit status 1",
       run([](HintContext& c) { c.inputPath = ""; c.input = PathState::Unknown; }), ErrorKind::ToolFailed,
       {"hint: no -input given; name the video to cut, as in -input trip.mp4"}},
      {"input of another row in a batch", probeFailed,
       run([](HintContext& c) { c.batch = true; c.input = PathState::Missing; }), ErrorKind::ToolFailed, {}},
      // virove-ffmpeg's refusal of a size too small: the least -size that
      // allows its bytes once the bitrate is rounded to whole kbit/s.
      {"a size too small for the clip",
       "ffmpegProcessVideo command error: ... virove-ffmpeg: refusing to encode: the smallest this clip can take "
       "with libx264 is 13620 bytes (11K over 10.000000 s), more than the 10000 bytes of 8K; it holds 300 frames "
       "of 1280x720: exit status 1",
       run([](HintContext& c) { c.cutFrom = "0:05"; c.cutTo = "0:15"; c.size = "0.01"; }),
       ErrorKind::ToolFailed,
       {"hint: this clip cannot be made smaller than about 0.015 MB; ask for -size 0.015 or more, or cut a "
        "shorter clip"}},
      {"a size too small for a clip of a batch row",
       "ffmpegProcessVideo command error: ... the smallest this clip can take with libx264 is 13620 bytes ...",
       run([](HintContext& c) { c.batch = true; }), ErrorKind::ToolFailed, {}},
      {"cut-to before cut-from", encodeFailed,
       run([](HintContext& c) { c.cutFrom = "0:10.000000"; c.cutTo = "0:05.000000"; }), ErrorKind::ToolFailed,
       {"hint: cut-to (0:05.000000) is before cut-from (0:10.000000)"}},
      {"cut-to before cut-from, written short", encodeFailed,
       run([](HintContext& c) { c.cutFrom = "1:30"; c.cutTo = "85"; }), ErrorKind::ToolFailed,
       {"hint: cut-to (85) is before cut-from (1:30)"}},
      {"cut-from equal to cut-to", encodeFailed,
       run([](HintContext& c) { c.cutFrom = "90"; c.cutTo = "1:30.000000"; }), ErrorKind::ToolFailed,
       {"hint: cut-to is cut-from (1:30.000000), so the clip would be empty; give a later -cut-to"}},
      {"size 0", encodeFailed, run([](HintContext& c) { c.size = "0"; }), ErrorKind::ToolFailed,
       {"hint: the size is a number of megabytes above 0, as in -size 5"}},
      {"size -1", encodeFailed, run([](HintContext& c) { c.size = "-1"; }), ErrorKind::ToolFailed,
       {"hint: the size is a number of megabytes above 0, as in -size 5"}},
      {"size 5MB", "parse target size '5MB' as float failed skip", run([](HintContext& c) { c.size = "5MB"; }),
       ErrorKind::BadInput, {"hint: the size is a number of megabytes, as in -size 5"}},
      {"size left out", "parse target size '' as float failed skip", run([](HintContext& c) { c.size = ""; }),
       ErrorKind::BadInput, {"hint: no -size given; the size is a number of megabytes, as in -size 5"}},
      {"bare run", "parse target size '' as float failed skip",
       run([](HintContext& c) { c.size = ""; c.noArguments = true; }), ErrorKind::BadInput, {}},
      {"offset", "Parse time error: parsing time \"1:3O\" as \"4:5.000000\": cannot parse \"O\" as \".000000\"\n",
       run(same), ErrorKind::BadInput, {kOffsetHint}},
      {"offset in a batch row", "CSV row on line 3 ('/v/a.mp4') failed: Parse time error: parsing time ...",
       run([](HintContext& c) { c.batch = true; }), ErrorKind::BadInput, {kOffsetHint}},
      {"target left out",
       "ffmpegProcessVideo command error: exec failed: ... Unrecognized option 'allow_sw'.\n: exit status 1",
       run([](HintContext& c) { c.targetPath = ""; c.target = PathState::Unknown; }), ErrorKind::EncoderMissing,
       {"hint: no -target given; name the clip to make, as in -target clip.mp4"}},
      {"still without a target", "screenshot command error: exec failed: ...: exit status 1",
       run([](HintContext& c) { c.targetPath = ""; c.screenshot = true; }), ErrorKind::ToolFailed,
       {"hint: no -target given; name the still to make, as in -target still.png"}},
      {"target is a folder",
       "ffmpegProcessVideo command error: ... Unable to find a suitable output format for "
       "'./.virove-ffmpeg-J8OlUh/encode-1'\n: exit status 1",
       run([](HintContext& c) { c.targetPath = "clips"; c.target = PathState::Folder; }), ErrorKind::ToolFailed,
       {"hint: clips is a folder; -target takes a file name, as in -target clips/clip.mp4"}},
      {"still named .xyz",
       "screenshot command error: ... Unable to find a suitable output format for 'still.xyz'\n: exit status 1",
       run([](HintContext& c) { c.targetPath = "still.xyz"; c.screenshot = true; }), ErrorKind::ToolFailed,
       {"hint: ffmpeg writes the kind of file the target's name ends in; name a still .png or .jpg"}},
      {"clip named .xyz, refused by virove-ffmpeg",
       "ffmpegProcessVideo command error: exec failed: ... virove-ffmpeg: refusing to encode: ffmpeg has no output "
       "format for the target clip.xyz (it picks one by the name's extension)\n: exit status 1",
       run([](HintContext& c) { c.targetPath = "clip.xyz"; c.encoderIsOurs = true; }), ErrorKind::ToolFailed,
       {"hint: ffmpeg writes the kind of file the target's name ends in; name a clip .mp4"}},
      {"no VideoToolbox, our encoder", "ffmpegProcessVideo command error: ... Unrecognized option 'allow_sw'.",
       run([](HintContext& c) { c.encoderIsOurs = true; }), ErrorKind::EncoderMissing, {}},
      // A kind that is not the row's keeps the row out.
      {"offset message of another kind", "Parse time error: ...", run(same), ErrorKind::ToolFailed, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureHints(Error{c.message, c.kind}, c.context), c.hints) << c.name;
  }
}

// A list row's faults in a single clip's words; the input only when asked
// to look at it.
TEST(RowFaults, InASingleClipsWords) {
  testing::TempDir dir;
  const std::string video = dir.write("a.mp4", "");
  const struct {
    ListRow row;
    std::vector<std::string> faults;
    std::vector<std::string> withInput;
  } cases[] = {
      {{2, video, "0:1", "0:3", "1"}, {}, {}},
      {{3, video, "0:3", "0:1", "1"}, {"cut-to (0:1) is before cut-from (0:3)"},
       {"cut-to (0:1) is before cut-from (0:3)"}},
      {{4, video, "90", "1:30", "1"}, {"cut-to is cut-from (1:30), so the clip would be empty; give a later cut-to"},
       {"cut-to is cut-from (1:30), so the clip would be empty; give a later cut-to"}},
      {{5, video, "0:1", "0:3", "0"}, {"the size (0) is no number of megabytes above 0"},
       {"the size (0) is no number of megabytes above 0"}},
      {{6, video, "0:1", "0:3", "nan"}, {"the size (nan) is no number of megabytes above 0"},
       {"the size (nan) is no number of megabytes above 0"}},
      {{7, video, "0:1", "0:3", "much"}, {}, {}},  // no number: skipped with a line of its own
      {{8, video, "1m", "0:3", "1"},
       {"cut-from (1m) is no offset: offsets are written as seconds (95), minutes:seconds (1:35) or "
        "hours:minutes:seconds (1:01:35), each with a fraction if needed (1:35.5)"},
       {"cut-from (1m) is no offset: offsets are written as seconds (95), minutes:seconds (1:35) or "
        "hours:minutes:seconds (1:01:35), each with a fraction if needed (1:35.5)"}},
      {{9, dir.file("gone.mp4"), "0:1", "0:3", "1"}, {}, {dir.file("gone.mp4") + " does not exist"}},
      {{10, dir.path(), "0:3", "0:1", "1"}, {"cut-to (0:1) is before cut-from (0:3)"},
       {dir.path() + " is a folder; a row's input is a video file", "cut-to (0:1) is before cut-from (0:3)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowFaults(c.row, false), c.faults) << c.row.line;
    EXPECT_EQ(rowFaults(c.row, true), c.withInput) << c.row.line;
  }
}

// The row a batch to a file stopped at gets the single clip's hint with its
// line; the other hints stay as they are.
TEST(FailureHints, TheRowABatchStoppedAt) {
  testing::TempDir dir;
  const std::string text = dir.write("notes.txt", "not a video");
  const std::string probeFailed = "ff command failed: exec failed: running /usr/local/bin/ffprobe -v quiet " + text +
                                  " -show_entries stream=r_frame_rate ... failed with stderr : exit status 1";
  const auto batch = [](ListRow row) {
    HintContext c = context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe");
    c.batch = true;
    c.inputPath = "list.csv";
    c.failedRow = std::move(row);
    return c;
  };
  const struct {
    std::string name;
    Error error;
    HintContext context;
    std::vector<std::string> hints;
  } cases[] = {
      {"reversed offsets", Error{"ffmpegProcessVideo command error: ...: exit status 1", ErrorKind::ToolFailed},
       batch({4, text, "0:3", "0:1", "1"}), {"hint: the row on line 4: cut-to (0:1) is before cut-from (0:3)"}},
      {"missing input", Error{"ff command failed: ...: exit status 1", ErrorKind::ToolFailed},
       batch({2, dir.file("gone.mp4"), "0:1", "0:3", "1"}),
       {"hint: the row on line 2: " + dir.file("gone.mp4") + " does not exist"}},
      {"no video in it", Error{probeFailed, ErrorKind::ToolFailed}, batch({3, text, "0:1", "0:3", "1"}),
       {"hint: the row on line 3: ffprobe finds no video in " + text + "; a row's input is a video file"}},
      {"an offset", Error{"Parse time error: parsing time \"1m\" ...\n", ErrorKind::BadInput},
       batch({5, text, "1m", "0:3", "1"}),
       {"hint: the row on line 5: cut-from (1m) is no offset: offsets are written as seconds (95), minutes:seconds "
        "(1:35) or hours:minutes:seconds (1:01:35), each with a fraction if needed (1:35.5)"}},
      {"a tool that is missing, with a sound row",
       Error{"ff command failed: ... start /usr/local/bin/ffprobe: no such file or directory", ErrorKind::ToolMissing,
             "/usr/local/bin/ffprobe"},
       batch({2, text, "0:1", "0:3", "1"}),
       {"hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare name such "
        "as -bin-ffprobe=ffprobe is looked up in PATH)"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureHints(c.error, c.context), c.hints) << c.name;
  }

  // Into a folder, the row's line carries the same words as its cause.
  const ListRow row{3, text, "0:1", "0:3", "1"};
  EXPECT_EQ(rowFailureCause(Error{probeFailed, ErrorKind::ToolFailed}, row, "/usr/local/bin/ffprobe"),
            "ffprobe finds no video in " + text + "; a row's input is a video file");
  Error encoder{"ffmpegProcessVideo command error: exec failed: running ... a long command ...", ErrorKind::ToolFailed};
  EXPECT_EQ(rowFailureCause(encoder, row, "/usr/local/bin/ffprobe"), encoder.message) << "no short line: the whole";
  encoder.brief = "ffmpegProcessVideo command error: Conversion failed! (ffmpeg, exit status 1)";
  EXPECT_EQ(rowFailureCause(encoder, row, "/usr/local/bin/ffprobe"), encoder.brief);
}

TEST(FailureHints, UsageSummaryNamesTheCommandsANewUserNeeds) {
  const std::vector<std::string> summary = usageSummary("virove");
  ASSERT_EQ(summary.size(), 6u);
  EXPECT_EQ(summary[0], "usage: virove -input trip.mp4 -target clip.mp4 -cut-from 1:30 -cut-to 2:00 -size 20");
  EXPECT_EQ(summary[2], "       virove -screenshot -input trip.mp4 -target still.png -cut-from 1:30");
  EXPECT_EQ(summary[4], "       virove -help");
}

TEST(ClosestOption, OnlyWhenCloseToARegisteredName) {
  Options values;
  FlagSet flags;
  registerOptions(flags, values);
  const struct {
    std::string failure;
    std::optional<std::string> hint;
  } cases[] = {
      {"flag provided but not defined: -cut-form", "hint: there is no option -cut-form; did you mean -cut-from?"},
      {"flag provided but not defined: -cutfrom", "hint: there is no option -cutfrom; did you mean -cut-from?"},
      {"flag provided but not defined: -inptu", "hint: there is no option -inptu; did you mean -input?"},
      {"flag provided but not defined: -szie", "hint: there is no option -szie; did you mean -size?"},
      {"flag provided but not defined: -targt", "hint: there is no option -targt; did you mean -target?"},
      {"flag provided but not defined: -screenshots",
       "hint: there is no option -screenshots; did you mean -screenshot?"},
      {"flag provided but not defined: -bin-ffmpge", "hint: there is no option -bin-ffmpge; did you mean -bin-ffmpeg?"},
      {"flag provided but not defined: -output", std::nullopt},
      {"flag provided but not defined: -x", std::nullopt},
      {"flag provided but not defined: -sz", std::nullopt},
      {"flag needs an argument: -size", std::nullopt},
      {"bad flag syntax: ---input", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closestOptionHint(c.failure, flags.names()), c.hint) << c.failure;
  }
}

TEST(EditDistance, CountsASwapAsOneEdit) {
  EXPECT_EQ(editDistance("", ""), 0u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("cut-form", "cut-from"), 1u);
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(editDistance("size", "size"), 0u);
  EXPECT_EQ(editDistance("ab", "ba"), 1u);
  EXPECT_EQ(editDistance("abc", "ca"), 3u);
}

}  // namespace
}  // namespace virove
