// The clip and still-frame runs, in-process on a fake command
// runner: the exact argument list of every tool run, what is printed, and the
// error each failure path returns.
#include <gtest/gtest.h>

#include "clip/capture.h"
#include "clip/clip_filter.h"
#include "clip/transcode.h"
#include "progress/encoder_report.h"
#include "test_support/fake_runner.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using testing::kRecordingTimeTags;
using testing::kToolFailure;
using testing::rateQuery;

// The clock's offset is the recording start 1570248202 plus a cut at 5 s, so this text fits only
// clips cut at 0:5.000000 with a rate of 30/1. Each doubled backslash is a single one in the
// string; it keeps ffmpeg from taking the colon after it as the end of an option.
const std::string kFilter =
    "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248207}': r=30/1: x=(w-1.1*tw): "
    "y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), drawtext=text='by ZOBRIK': r=30/1: x=(w-tw)-2: "
    "y=3: fontcolor=gray@0.4: fontsize=40";

// The arguments expected for the second query. Calls are compared element by element, so the place
// of the input among the options matters as well.
std::vector<std::string> tagsQuery(const std::string& input) {
  return {"/opt/ff/ffprobe", "-v",   "quiet",         input,
          "-print_format",   "json", "-show_entries", "stream_tags:format_tags"};
}

// googletest builds a new fixture for each test, so a changed config, flag or reply list does not
// reach the next one. Inside a test, the replies queued on runner are used up in the order of the
// tool runs, and runner.calls keeps the argument list of each run.
class ClipRunsTest : public ::testing::Test {
 protected:
  // Copies printTimestamp and config as they stand at the call, so a test has to change them
  // before it builds the job. Later changes do not reach a job already made.
  ClipJob clipJob(std::string input, std::string output, std::string from, std::string to, double size = 0) {
    ClipJob job;
    job.inputFile = std::move(input);
    job.outputFile = std::move(output);
    job.cutFrom = std::move(from);
    job.cutTo = std::move(to);
    job.targetSize = size;
    job.printTimestamp = printTimestamp;
    job.config = config;
    return job;
  }

  Fake runner;
  testing::RecordingConsole console;
  // Works on the fixture's own runner, not on a copy: that is why runner.calls shows the runs made
  // through tools, and why assigning a new Fake to runner resets them. Members are built in the
  // order declared, so this one has to stay below runner and console.
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  // As the options build it: no forced start, no crop.
  Config config = parseConfig(Options{});
  bool printTimestamp = true;
};

TEST_F(ClipRunsTest, ClipRunsTwoQueriesThenTheTranscode) {
  // One reply per run, in the order rate, tags, encoder. The newline after the rate is kept in the
  // line printed, which explains the blank line expected below, but it is gone from the r=30/1 of
  // the filter.
  runner.then(Fake::ok("30/1\n")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("encoder output"));
  // The functions return an error or nothing, so EXPECT_FALSE means that the run succeeded.
  EXPECT_FALSE(process2(tools, clipJob("/clips/a b.mov", "/clips/out.mp4", "0:5.000000", "1:35.500000", 20)));
  EXPECT_EQ(console.takeOut(),
            "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");
  // The encoder gets a length, not an end: 1:35.5 minus 0:5 is 90.500000 s. The bit rate fits a
  // target size of 20 spread over that length: 20 * 8 * 1024 / 90.5 is about 1810.4, written
  // 1810K.
  const std::vector<std::vector<std::string>> expected{
      rateQuery("/clips/a b.mov"), tagsQuery("/clips/a b.mov"),
      testing::withProgram("/opt/ff/ffmpeg",
                           testing::clipEncodeArgs({"0:5.000000", "/clips/a b.mov", kFilter, "1810K",
                                                    "90.500000", "/clips/out.mp4"}))};
  EXPECT_EQ(runner.calls, expected);
}

TEST_F(ClipRunsTest, StillRunsTwoQueriesThenTheCapture) {
  // Without the clock only the signature is drawn, but the tags are still queried, so three
  // replies are needed.
  printTimestamp = false;
  runner.then(Fake::ok("25/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok(""));
  EXPECT_FALSE(screenshot(tools, clipJob("-in.mov", "-out.jpg", "0:5.000000", "0:5.000000")));
  EXPECT_EQ(console.takeOut(), "Dump frameRate result: 25/1\n");
  ASSERT_EQ(runner.calls.size(), 3u);
  // File names that begin with a dash get "./" in front, as ffmpeg would otherwise take "-out.jpg"
  // for an option. The -ss stands before -i, which makes ffmpeg seek in the input instead of
  // decoding up to the cut.
  EXPECT_EQ(runner.calls[2], (std::vector<std::string>{
                                 "/opt/ff/ffmpeg", "-ss", "0:5.000000", "-i", "./-in.mov", "-vf",
                                 "drawtext=text='by ZOBRIK': r=25/1: x=(w-tw)-2: y=3: fontcolor=gray@0.4: "
                                 "fontsize=40",
                                 "-vframes", "1", "-y", "./-out.jpg"}));
}

TEST_F(ClipRunsTest, EmptyRateBecomesOneAndCropComesFirst) {
  printTimestamp = false;
  config.IsCropVideoEnable = true;
  // Left, top, width and height, while ffmpeg's crop filter wants width and height first: hence
  // crop=300:200:10:20 in the text below.
  config.CropVideo = {"10", "20", "300", "200"};
  // Two replies are enough, since only the probe runs tools and building the filter text does not.
  runner.then(Fake::ok("")).then(Fake::ok(kRecordingTimeTags));
  const Expected<ClipProbe> probed = probeClipInput(tools, "/in.mov", 10);
  ASSERT_TRUE(probed.has_value()) << probed.error().message;
  const Expected<DrawTextResult> overlay =
      detectMetadataAndGenerateTextOpts(clipJob("/in.mov", "/out.mp4", "0:1.000000", "0:3.000000"), *probed);
  ASSERT_TRUE(overlay.has_value()) << overlay.error().message;
  EXPECT_EQ(
      overlay->drawTextOpts,
      "crop=300:200:10:20, drawtext=text='by ZOBRIK': r=1: x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40");
  // From 0:1 to 0:3 is 2 s, a value a double holds exactly, so plain equality works.
  EXPECT_EQ(overlay->requestDuration, 2.0);
}

TEST_F(ClipRunsTest, ACameraRecordingTimeStopsOnlyAClockThatNeedsIt) {
  // Not an RFC 3339 time: a space stands where the "T" belongs and there is no zone.
  const std::string camera = R"({"format":{"tags":{"creation_time":"2006-10-29 14:33:55"}}})";
  const std::string signature =
      "drawtext=text='by ZOBRIK': r=30/1: x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40";
  Config forced = config;
  // With the cut at 5 s this start gives the 1570248207 of the first row, so the clock there owes
  // nothing to the camera's tag.
  forced.ForeceStartTimestamp = TimeValue::fromUnix(1570248202, 0, Zone::utc());
  const struct {
    const char* what;
    bool printTime;
    const Config* config;
    std::optional<std::string> filter;  // none: the run fails
  } cases[] = {
      {"forced start", true, &forced,
       "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248207}': r=30/1: x=(w-1.1*tw): "
       "y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), " +
           signature},
      {"no clock", false, &config, signature},
      {"forced start, no clock", false, &forced, signature},
      {"the clock counts from the recording time", true, &config, std::nullopt},
  };
  // Probed as the clip drivers probe, then built.
  const auto overlayFor = [this](bool printTime, const Config& clipConfig) -> Expected<DrawTextResult> {
    ClipJob job = clipJob("/in.avi", "/out.mp4", "0:5.000000", "0:7.000000");
    job.printTimestamp = printTime;
    job.config = clipConfig;
    // The last argument tells the probe whether an unreadable recording time is an error. It is
    // worked out from the job's own flag and config, so both have to be set on the job first.
    Expected<ClipProbe> probed = probeClipInput(tools, job.inputFile, job.metadataTimezone,
                                                clockNeedsRecordingTime(job.printTimestamp, job.config));
    if (!probed) {
      return std::move(probed).error();
    }
    return detectMetadataAndGenerateTextOpts(job, *probed);
  };
  for (const auto& c : cases) {
    // Drops the calls and any replies left from the row before; otherwise a leftover reply could
    // answer this row's first query.
    runner = Fake();
    runner.then(Fake::ok("30/1")).then(Fake::ok(camera));
    const Expected<DrawTextResult> overlay = overlayFor(c.printTime, *c.config);
    if (c.filter) {
      ASSERT_TRUE(overlay.has_value()) << c.what << ": " << overlay.error().message;
      EXPECT_EQ(overlay->drawTextOpts, *c.filter) << c.what;
    } else {
      ASSERT_FALSE(overlay.has_value()) << c.what;
      EXPECT_EQ(overlay.error().message,
                "ff command failed: Unmarshal json error: cannot parse \"2006-10-29 14:33:55\" in "
                "format.tags.creation_time as an RFC 3339 time");
    }
  }
  // Other tag failures stop every run, whatever the clock needs.
  runner = Fake();
  // JSON that breaks off is refused even with a forced start and no clock, the combination that
  // asks least of the tags. Only a recording time in the wrong form is let through.
  runner.then(Fake::ok("30/1")).then(Fake::ok("{"));
  EXPECT_FALSE(overlayFor(false, forced).has_value());
}

TEST_F(ClipRunsTest, EachFailingRunReturnsTheLineThatEndsTheRun) {
  // rfind with position 0 can match only at the very start. Prefixes are compared because they
  // name the step that failed, while the rest is the tool's own failure text. The has_value check
  // comes first so that a run without an error is not dereferenced.
  const auto startsWith = [](const MaybeError& err, const std::string& start) {
    return err.has_value() && err->message.rfind(start, 0) == 0;
  };
  const auto clip = [this] {
    MaybeError err = process2(tools, clipJob("/in.mov", "/out.mp4", "0:1.000000", "0:3.000000", 2));
    return err;
  };
  // The frame-rate query fails: no further run.
  runner.then(Fake::fails(kToolFailure));
  MaybeError err = clip();
  EXPECT_TRUE(startsWith(err, "ff command failed: exec failed: running tool")) << err->message;
  // One call shows that the failed query ended the run: neither the tags query nor the encoder
  // followed.
  EXPECT_EQ(runner.calls.size(), 1u);
  // The tags query fails.
  runner = Fake();
  runner.then(Fake::ok("30/1")).then(Fake::fails(kToolFailure));
  err = clip();
  EXPECT_TRUE(startsWith(err, "ff command failed: command error: exec failed")) << err->message;
  EXPECT_EQ(runner.calls.size(), 2u);
  // The encoder fails.
  runner = Fake();
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails(kToolFailure));
  err = clip();
  EXPECT_TRUE(startsWith(err, "ffmpegProcessVideo command error: exec failed")) << err->message;
  // The capture fails.
  runner = Fake();
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails(kToolFailure));
  err = screenshot(tools, clipJob("/in.mov", "/out.jpg", "0:1.000000", "0:1.000000"));
  EXPECT_TRUE(startsWith(err, "screenshot command error: exec failed: running tool")) << err->message;
  // A bad offset fails after both queries.
  runner = Fake();
  // No third reply is queued: the unreadable end is reported when the overlay is built, after the
  // queries and before the encoder would start.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags));
  err = process2(tools, clipJob("/in.mov", "/out.mp4", "0:1.000000", "bad", 2));
  EXPECT_TRUE(startsWith(err, "Parse time error: ")) << err->message;
  EXPECT_EQ(runner.calls.size(), 2u);
}

TEST_F(ClipRunsTest, AnInterruptedRunIsPassedUpAsItIsWithNothingPrinted) {
  const std::string line = "interrupted by SIGINT (interrupt): /opt/ff/ffmpeg was stopped";
  const struct {
    const char* what;
    // Zero-based, so it is also the number of runs that succeed before the interruption: 2 lets
    // both queries through and stops the encoder or the capture.
    std::size_t interruptedCall;
  } cases[] = {{"frame-rate query", 0}, {"tags query", 1}, {"encoder", 2}, {"capture", 2}};
  for (const auto& c : cases) {
    runner = Fake();
    const Fake::Reply replies[] = {Fake::ok("30/1"), Fake::ok(kRecordingTimeTags)};
    for (std::size_t i = 0; i < c.interruptedCall; ++i) {
      runner.then(replies[i]);
    }
    runner.then(Fake::interrupted(2, line));
    const MaybeError err =
        std::string(c.what) == "capture"
            ? screenshot(tools, clipJob("/in.mov", "/out.jpg", "0:1.000000", "0:1.000000"))
            : process2(tools, clipJob("/in.mov", "/out.mp4", "0:1.000000", "0:3.000000", 2));
    const std::string out = console.takeOut();
    ASSERT_TRUE(err.has_value()) << c.what;
    // The whole message is compared, as an interruption must not get the "ff command failed: " or
    // "command error: " prefixes that other failures get. The kind and the signal number have to
    // arrive unchanged too.
    EXPECT_EQ(err->message, line) << c.what;
    EXPECT_EQ(err->kind, ErrorKind::Interrupted) << c.what;
    EXPECT_EQ(err->signal, 2) << c.what;
    EXPECT_EQ(out.find("command error"), std::string::npos) << c.what << ": " << out;
    // The runs before the interruption plus the interrupted one: nothing is started after it.
    EXPECT_EQ(runner.calls.size(), c.interruptedCall + 1) << c.what;
  }
}

// The exit failure is the same in each row, so only the encoder's error text can tell the cases
// apart. The last row has the same "Unknown encoder" wording for libx264 and must not be marked,
// so the encoder's name counts, not the phrase alone.
TEST_F(ClipRunsTest, AnFfmpegWithoutVideoToolboxIsTold) {
  const struct {
    const char* stderrText;
    bool still;
    bool noVideoToolbox;
  } cases[] = {
      {"Unrecognized option 'allow_sw'.\nError splitting the argument list: Option not found\n", false, true},
      {"[vost#0:0 @ 0x1] Unknown encoder 'h264_videotoolbox'", true, true},
      {"[vost#0:0 @ 0x1] Unknown encoder 'libx264'\n", false, false},
  };
  for (const auto& c : cases) {
    runner = Fake();
    runner.then(Fake::ok("30/1"))
        .then(Fake::ok(kRecordingTimeTags))
        .then(Fake::fails(kToolFailure, c.stderrText));
    const MaybeError err =
        c.still ? screenshot(tools, clipJob("/in.mov", "/out.jpg", "0:1.000000", "0:1.000000"))
                : process2(tools, clipJob("/in.mov", "/out.mp4", "0:1.000000", "0:3.000000", 2));
    ASSERT_TRUE(err.has_value()) << c.stderrText;
    EXPECT_EQ(err->kind, ErrorKind::ToolFailed) << c.stderrText;
    // The missing VideoToolbox is a cause attached to the error, asked for with causedBy, while
    // the kind stays ToolFailed as for other tool failures.
    EXPECT_EQ(err->causedBy(kNoVideoToolbox), c.noVideoToolbox) << c.stderrText;
  }
}

TEST_F(ClipRunsTest, EncoderFailureLineOnStandardOutputComesFirst) {
  runner.then(Fake::fails(kToolFailure));
  // Called directly, without the queries, so the first reply already belongs to the encoder.
  const auto result = ffmpegProcessVideo(tools, "/in.mov", "/out.mp4", "f", "0:1.000000", "2.000000", "100");
  EXPECT_EQ(console.takeOut(),
            "You are running on an OS other than Windows\ncommand error: " + kToolFailure + "\n");
  ASSERT_FALSE(result.has_value());
  // The bare failure text: "command error: " is only in the printed line, and the
  // "ffmpegProcessVideo command error: " seen in the tests above is added by process2.
  EXPECT_EQ(result.error().message, kToolFailure);
}

TEST_F(ClipRunsTest, AnEncoderThatExitsZeroHavingEncodedNothingFailsTheClip) {
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags));
  // The reply is a success, so the exit code alone would pass the clip; the failure has to be
  // found in the error text. The message quotes that line only up to the bracket and names the
  // output file.
  runner.then(
      Fake::ok("", "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters)\n"));
  const MaybeError err =
      process2(tools, clipJob("/v/a.mp4", "/out/clip.mp4", "0:9.000000", "0:12.000000", 1));
  const std::string out = console.takeOut();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(
      err->message,
      "ffmpegProcessVideo command error: no result in /out/clip.mp4: the encoder reported \"Output file is "
      "empty, nothing was encoded\"");
  // The reason is printed as well as returned, as it is for an encoder that exits with a failure.
  EXPECT_NE(out.find("command error: no result in /out/clip.mp4"), std::string::npos) << out;
}

}  // namespace
}  // namespace virove
