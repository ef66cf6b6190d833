// Real recordings (tests/corpus, see its README for where each comes from)
// through detect-time, screenshot and single-clip mode with Debian's ffprobe
// and ffmpeg (the clip through the encoder driver virove-ffmpeg).
#include <cctype>
#include <optional>
#include <ostream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::corpusPath;
using testing::logMessages;
using testing::ProgramRun;
using testing::TempDir;

enum class Outcome {
  Ok,               // every mode succeeds
  ProbeCannotOpen,  // ffprobe exits 1: every mode fails at its first probe
  NotRfc3339,       // a creation_time that does not decode: every mode fails at the tags query
  NoVideo,          // probes succeed with an empty rate; ffmpeg has no picture to work on
};

struct CorpusCase {
  const char* file;
  Outcome outcome;
  std::int64_t creationTime;  // Unix seconds, for the outcomes where detect-time succeeds
  int width;                  // still size, for Ok
  int height;
  double fps;           // for the clip-length tolerance
  const char* badTime;  // NotRfc3339: the text and where it stands
  const char* badTimeField;
};

// Each row names the peculiarity it stands for.
const CorpusCase kCases[] = {
    // Phone-style MP4, 45000/1499 fps, an encoder tag of blanks.
    {"realshort.mp4", Outcome::Ok, 1415195493, 320, 240, 30, nullptr, nullptr},
    // iPhone QuickTime: audio is stream 0, extra Apple tags with local offsets.
    {"motion.mov", Outcome::Ok, 1353972817, 568, 320, 30, nullptr, nullptr},
    // Canon camera AVI whose creation_time is "2006-10-29 14:33:55".
    {"movie.avi", Outcome::NotRfc3339, 0, 0, 0, 15, "2006-10-29 14:33:55", "format.tags.creation_time"},
    // Tiny MP4 at 12 fps, 48x144.
    {"small_movie.mp4", Outcome::Ok, 1415950464, 48, 144, 12, nullptr, nullptr},
    // MP4 without any stream: no creation time, empty rate, nothing to encode.
    {"video.mp4", Outcome::NoVideo, -62135596800, 0, 0, 1, nullptr, nullptr},
    // A file ffprobe cannot open.
    {"sine.mp4", Outcome::ProbeCannotOpen, 0, 0, 0, 1, nullptr, nullptr},
    // Portrait phone video with a rotation matrix: the rate query prints "30/1|" and two line ends;
    // ffmpeg turns the picture upright, so the still is 180x320.
    {"phone-android-rotated.mp4", Outcome::Ok, 1685607330, 180, 320, 30, nullptr, nullptr},
    // Dashcam MPEG-TS: no tags at all, the rate printed twice with an empty line between.
    {"dashcam.ts", Outcome::Ok, -62135596800, 160, 90, 30, nullptr, nullptr},
    // creation_time with a +08:00 offset: the same instant as 04:03:22Z.
    {"ct-mp4-offset.mp4", Outcome::Ok, 1570248202, 160, 90, 30, nullptr, nullptr},
    // Matroska with microseconds in creation_time: the fraction is dropped.
    {"ct-mkv-frac6.mkv", Outcome::Ok, 1570248202, 160, 90, 30, nullptr, nullptr},
    // No creation_time tag: the zero instant, no error.
    {"no-creation-time.mp4", Outcome::Ok, -62135596800, 160, 90, 30, nullptr, nullptr},
    // Container creation_time with a blank instead of "T".
    {"ct-mp4-not-rfc3339.mp4", Outcome::NotRfc3339, 0, 0, 0, 30, "2019-10-05 04:03:22",
     "format.tags.creation_time"},
    // A stream's creation_time is not RFC 3339 while the container's is fine.
    {"stream-ct-not-rfc3339.nut", Outcome::NotRfc3339, 0, 0, 0, 30, "2019-10-05 04:03:22",
     "streams[0].tags.creation_time"},
    // The key spelled Creation_Time still fills the field.
    {"key-case-Creation_Time.mp4", Outcome::Ok, 1570248202, 160, 90, 30, nullptr, nullptr},
    // Audio only: detect-time works, the rate is empty (r=1) and ffmpeg has no picture.
    {"audio-only.m4a", Outcome::NoVideo, 1570248202, 0, 0, 1, nullptr, nullptr},
    // A name with blanks and a comma reaches both tools as one argument.
    {"clip with spaces, and comma.mp4", Outcome::Ok, 1612325106, 160, 90, 30, nullptr, nullptr},
    // Broken and empty files: ffprobe refuses them.
    {"truncated-no-moov.mp4", Outcome::ProbeCannotOpen, 0, 0, 0, 1, nullptr, nullptr},
    {"empty.mp4", Outcome::ProbeCannotOpen, 0, 0, 0, 1, nullptr, nullptr},
    // NTSC rate 30000/1001.
    {"ntsc-29.97.mp4", Outcome::Ok, 1570248202, 160, 90, 30000.0 / 1001, nullptr, nullptr},
    // 70 minutes at 1 fps from 2019-12-31T23:30:00Z.
    {"long-70min.mp4", Outcome::Ok, 1577835000, 160, 90, 1, nullptr, nullptr},
};

// Names the recording in test output instead of dumping the row's bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

std::string tagsCommand(const std::string& path) {
  return "ffprobe -v quiet " + path + " -print_format json -show_entries stream_tags:format_tags";
}

std::string rateCommand(const std::string& path) {
  return testing::spaced(testing::withProgram("ffprobe", testing::frameRateQueryArgs(path)));
}

std::string lastMessage(const ProgramRun& run) {
  const auto messages = logMessages(run.err);
  return messages.empty() ? "" : messages.back();
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {
 protected:
  ProgramRun run(std::vector<std::string> args) { return testing::runVirove(args, {{"TZ", "UTC"}}); }
  TempDir out;
};

TEST_P(CorpusTest, DetectTime) {
  const CorpusCase& c = GetParam();
  const std::string path = corpusPath(c.file);
  const auto result = run({"-detect-time", "-bin-ffprobe", "ffprobe", "-input", path});
  switch (c.outcome) {
    case Outcome::Ok:
    case Outcome::NoVideo:
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.out,
                fmt::format(R"({{"creation_time":{},"creation_time_offset":10}})", c.creationTime));
      break;
    case Outcome::ProbeCannotOpen:
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(lastMessage(result), "ff command failed: command error: exec failed: running " +
                                         tagsCommand(path) + " failed with stderr : exit status 1");
      break;
    case Outcome::NotRfc3339:
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(lastMessage(result),
                fmt::format("ff command failed: Unmarshal json error: cannot parse \"{}\" in {} "
                            "as an RFC 3339 time",
                            c.badTime, c.badTimeField));
      break;
  }
}

// The failures shared by screenshot and single-clip mode, which both probe
// first. Returns false when the run is expected to get to ffmpeg.
bool checkProbeFailure(const CorpusCase& c, const ProgramRun& result) {
  const std::string path = corpusPath(c.file);
  switch (c.outcome) {
    case Outcome::ProbeCannotOpen: {
      const std::string runner =
          "exec failed: running " + rateCommand(path) + " failed with stderr : exit status 1";
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "command error: " + runner + "\n");
      EXPECT_EQ(lastMessage(result), "ff command failed: " + runner);
      return true;
    }
    case Outcome::NotRfc3339:
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(lastMessage(result),
                fmt::format("ff command failed: Unmarshal json error: cannot parse \"{}\" in {} "
                            "as an RFC 3339 time",
                            c.badTime, c.badTimeField));
      return true;
    default:
      return false;
  }
}

TEST_P(CorpusTest, Screenshot) {
  const CorpusCase& c = GetParam();
  const std::string target = out.file("still.png");
  const auto result = run({"-screenshot", "-bin-ffprobe", "ffprobe", "-bin-ffmpeg", "ffmpeg", "-input",
                           corpusPath(c.file), "-target", target, "-cut-from", "0:0.000000"});
  if (checkProbeFailure(c, result)) {
    return;
  }
  if (c.outcome == Outcome::NoVideo) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(startsWith(lastMessage(result),
                           "screenshot command error: exec failed: running ffmpeg -ss 0:0.000000"));
    EXPECT_TRUE(endsWith(lastMessage(result), ": exit status 1\n")) << lastMessage(result);
    EXPECT_NE(lastMessage(result).find(": r=1: "), std::string::npos) << "an empty rate becomes 1";
    return;
  }
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
}

TEST_P(CorpusTest, SingleClip) {
  const CorpusCase& c = GetParam();
  const std::string target = out.file("clip.mp4");
  const auto result =
      run({"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input", corpusPath(c.file),
           "-target", target, "-cut-from", "0:0.000000", "-cut-to", "0:1.000000", "-size", "0.05"});
  if (checkProbeFailure(c, result)) {
    return;
  }
  if (c.outcome == Outcome::NoVideo) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(startsWith(lastMessage(result), "ffmpegProcessVideo command error: exec failed: running " +
                                                    std::string(testing::kAdapter) + " -ss 0:0.000000"));
    EXPECT_TRUE(endsWith(lastMessage(result), ": exit status 1")) << lastMessage(result);
    return;
  }
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  EXPECT_EQ(info.streamTypes, std::vector<std::string>{"video"});
  EXPECT_EQ(info.videoCodec, "h264");
  EXPECT_NEAR(info.duration, 1.0, 1.0 / c.fps + 0.001);
}

INSTANTIATE_TEST_SUITE_P(Recordings, CorpusTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& param) {
                           std::string name;
                           for (const char ch : std::string(param.param.file)) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

TEST(CorpusE2E, RelativeNameStartingWithADashStillNamesTheFile) {
  TempDir out;
  const std::string corpus = corpusPath("");
  const auto detect = testing::runProgram(
      {"/bin/sh", "-c",
       "cd \"$1\" && exec \"$2\" -detect-time -bin-ffprobe ffprobe -input -starts-with-dash.mp4", "sh",
       corpus, testing::kViroveBin});
  EXPECT_EQ(detect.exitStatus, 0) << detect.err;
  EXPECT_EQ(detect.out, R"({"creation_time":1646370367,"creation_time_offset":10})");
  const auto clip =
      testing::runProgram({"/bin/sh", "-c",
                           "cd \"$1\" && exec \"$2\" -bin-ffprobe ffprobe -bin-ffmpeg \"$3\" -input "
                           "-starts-with-dash.mp4 -target \"$4\" "
                           "-cut-from 0:0.000000 -cut-to 0:0.500000 -size 0.05",
                           "sh", corpus, testing::kViroveBin, testing::kAdapter, out.file("clip.mp4")});
  EXPECT_EQ(clip.exitStatus, 0) << clip.err;
  EXPECT_TRUE(testing::probeMedia(out.file("clip.mp4")).readable);
}

// The clock is checked against a frame ffmpeg renders itself with the expected
// wall-clock text written literally (same position, colour and size): the two
// stills must be identical, and a text one second off must not be.
class ClockTest : public ::testing::Test {
 protected:
  std::string referenceFilter(const std::string& rate, const std::string& clockText) {
    const std::string textFile = out.write("clock.txt", clockText);
    return "drawtext=expansion=none: textfile=" + textFile + ": r=" + rate +
           ": x=(w-1.1*tw): y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), "
           "drawtext=text='by ZOBRIK': r=" +
           rate + ": x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40";
  }
  std::string referenceFrame(const std::string& video, const std::string& at, const std::string& rate,
                             const std::string& clockText) {
    const std::string target = out.file("reference.png");
    const auto run = testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-ss", at, "-i", video, "-vf",
                                          referenceFilter(rate, clockText), "-vframes", "1", "-y", target});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return testing::rgbFrame(target);
  }
  // The first frame of a clip encoded the way the adapter encodes one, with
  // the clock text written literally: libx264 turns identical pictures into
  // identical frames.
  std::string referenceClipFrame(const std::string& video, const std::string& at, const std::string& rate,
                                 const std::string& bitrate, const std::string& length,
                                 const std::string& clockText) {
    const std::string target = out.file("reference.mp4");
    const auto run = testing::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-ss", at, "-i", video, "-c:v",
                                          "libx264", "-vf", referenceFilter(rate, clockText), "-b:v", bitrate,
                                          "-to", length, "-an", "-y", target});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return testing::rgbFrame(target);
  }
  std::string still(const std::string& video, const std::string& at) {
    const std::string target = out.file("still.png");
    const auto run = testing::runVirove({"-screenshot", "-bin-ffprobe", "ffprobe", "-bin-ffmpeg", "ffmpeg",
                                         "-input", video, "-target", target, "-cut-from", at},
                                        {{"TZ", "UTC"}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return testing::rgbFrame(target);
  }
  TempDir out;
};

TEST_F(ClockTest, StillShowsTheRecordingTimePlusTheOffset) {
  const std::string video = corpusPath("motion.mov");  // recorded 2012-11-26T23:33:37Z
  const std::string frame = still(video, "0:5.000000");
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame, referenceFrame(video, "0:5.000000", "30/1", "2012-11-26 23:33:42"));
  EXPECT_NE(frame, referenceFrame(video, "0:5.000000", "30/1", "2012-11-26 23:33:43"));
}

TEST_F(ClockTest, ClockCrossesMidnightAndTheNewYear) {
  const std::string video = corpusPath("long-70min.mp4");  // starts 2019-12-31T23:30:00Z
  const std::string before = still(video, "29:59.000000");
  EXPECT_EQ(before, referenceFrame(video, "29:59.000000", "1/1", "2019-12-31 23:59:59"));
  EXPECT_NE(before, referenceFrame(video, "29:59.000000", "1/1", "2019-12-31 23:59:58"));
  const std::string after = still(video, "30:01.000000");
  EXPECT_EQ(after, referenceFrame(video, "30:01.000000", "1/1", "2020-01-01 00:00:01"));
}

TEST_F(ClockTest, StillAndClipPastTheFirstHour) {
  const std::string video = corpusPath("long-70min.mp4");  // starts 2019-12-31T23:30:00Z
  const std::string frame = still(video, "1:00:05.000000");
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame, referenceFrame(video, "1:00:05.000000", "1/1", "2020-01-01 00:30:05"));
  EXPECT_NE(frame, referenceFrame(video, "1:00:05.000000", "1/1", "2020-01-01 00:30:04"));

  // One second at 1 fps: a clip of one frame, so nothing after it steers its encoding.
  const std::string clip = out.file("past-the-hour.mp4");
  const auto run = testing::runVirove({"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input",
                                       video, "-target", clip, "-cut-from", "1:00:05.000000", "-cut-to",
                                       "1:00:06.000000", "-size", "0.05"},
                                      {{"TZ", "UTC"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto messages = logMessages(run.err);
  const auto has = [&](const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  EXPECT_TRUE(has("Request duration: 1 (1:00:05.000000 -> 1:00:06.000000)"));
  EXPECT_TRUE(has("detect timestamp mode: 2020-01-01 09:30:00 +1000 TZ"));
  // The clock starts 3605 s after 2019-12-31T23:30:00Z.
  const std::string command = "exec command :" + std::string(testing::kAdapter) + " -ss 1:00:05.000000 -i " +
                              video + " -c:v h264_videotoolbox -allow_sw 1 -vf drawtext=expansion=normal: "
                              "text='%{pts\\:localtime\\:1577838605}'";
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [&](const std::string& m) { return startsWith(m, command); }))
      << run.err;
  const std::string clipFrame = testing::rgbFrame(clip);
  ASSERT_FALSE(clipFrame.empty());
  EXPECT_EQ(clipFrame,
            referenceClipFrame(video, "1:00:05.000000", "1/1", "410K", "1.000000", "2020-01-01 00:30:05"));
  EXPECT_NE(clipFrame,
            referenceClipFrame(video, "1:00:05.000000", "1/1", "410K", "1.000000", "2020-01-01 00:30:04"));
}

// The camera AVI's recording time is not RFC 3339: clips and stills whose
// clock does not count from it are made all the same.
TEST(CorpusE2E, CameraRecordingTimeIsNotNeededWithAForcedStartOrWithoutTheClock) {
  TempDir out;
  const std::string video = corpusPath("movie.avi");
  const std::vector<std::string> tools{"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tools.begin(), tools.end());
    return testing::runVirove(args, {{"TZ", "UTC"}});
  };
  const std::string clip = out.file("clip.mp4");
  const auto forced = with({"-force-start-timestamp=1162132435", "-input", video, "-target", clip, "-cut-from",
                            "0:1.000000", "-cut-to", "0:3.000000", "-size", "0.1"});
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  const auto messages = logMessages(forced.err);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "recording time not used: Unmarshal json error: cannot parse \"2006-10-29 14:33:55\" in "
                      "format.tags.creation_time as an RFC 3339 time"),
            messages.end());
  EXPECT_NEAR(testing::probeMedia(clip).duration, 2.0, 1.0 / 15 + 1e-3);

  const std::string still = out.file("still.png");
  const auto clockOff = with({"-screenshot", "-print-time=false", "-input", video, "-target", still, "-cut-from",
                              "0:2.000000"});
  ASSERT_EQ(clockOff.exitStatus, 0) << clockOff.err;
  EXPECT_EQ(testing::probeMedia(still).width, 160);
}

TEST(CorpusE2E, BatchRowsWithHours) {
  TempDir out;
  const std::string video = corpusPath("long-70min.mp4");
  const std::string target = out.file("batch.mp4");
  const std::string list = out.write("hours.csv", video + ",1:09:50.000000,1:09:53.000000,0.05\n" + video +
                                                      ",0:01:02:03.000000,1:0.000000,0.05\n");
  const auto run = testing::runVirove({"-batch", "-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter,
                                       "-input", list, "-target", target},
                                      {{"TZ", "UTC"}});
  EXPECT_EQ(run.exitStatus, 1);
  const auto messages = logMessages(run.err);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Request duration: 3 (1:09:50.000000 -> 1:09:53.000000)"),
            messages.end());
  EXPECT_EQ(messages.back(),
            "Parse time error: parsing time \"0:01:02:03.000000\" as \"H:4:5.000000\": cannot parse "
            "\":03.000000\" as \".000000\"\n");
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  EXPECT_NEAR(info.duration, 3.0, 1.0 + 0.001) << "the first row was made before the second failed";
}

TEST(CorpusE2E, OffsetsNearTheHour) {
  TempDir out;
  const std::string target = out.file("last-minute.mp4");
  const auto run = testing::runVirove({"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input",
                                       corpusPath("long-70min.mp4"), "-target", target, "-cut-from",
                                       "59:0.000000", "-cut-to", "59:59.999999", "-size", "0.2"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto messages = logMessages(run.err);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Request duration: 59.999999 (59:0.000000 -> 59:59.999999)"),
            messages.end());
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  EXPECT_NEAR(info.duration, 60.0, 1.0 + 0.001);  // one frame a second

  const auto pastTheHour = testing::runVirove(
      {"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter, "-input", corpusPath("long-70min.mp4"),
       "-target", target, "-cut-from", "60:0.000000", "-cut-to", "61:0.000000", "-size", "0.2"});
  EXPECT_EQ(pastTheHour.exitStatus, 1);
  EXPECT_EQ(logMessages(pastTheHour.err).back(),
            "Parse time error: parsing time \"60:0.000000\": minute out of range\n");
}

TEST(CorpusE2E, BatchOverTheCorpus) {
  TempDir out;
  const std::string target = out.file("batch.mp4");
  const std::string list = out.write(
      "corpus list.csv",
      "input,cut-from,cut-to,size\n"
      "\"" +
          corpusPath("clip with spaces, and comma.mp4") + "\",0:0.000000,0:0.500000,0.05\n" +
          corpusPath("phone-android-rotated.mp4") + ",0:0.000000,0:1.000000,0.05\n" +
          corpusPath("motion.mov") + ",0:1.000000\n" + corpusPath("dashcam.ts") +
          ",0:0.000000,0:1.500000,0.1\n" + corpusPath("movie.avi") + ",0:0.000000,0:1.000000,0.05\n" +
          corpusPath("realshort.mp4") + ",0:0.000000,0:1.000000,0.05\n");
  const auto run = testing::runVirove({"-batch", "-bin-ffprobe", "ffprobe", "-bin-ffmpeg", testing::kAdapter,
                                       "-input", list, "-target", target},
                                      {{"TZ", "UTC"}});
  EXPECT_EQ(run.exitStatus, 1) << "the camera AVI's creation time ends the run";
  const auto messages = logMessages(run.err);
  const auto has = [&](const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  EXPECT_TRUE(has("CSV record 'input' parse target size (size) failed skip"));
  EXPECT_TRUE(has("processing file:'" + corpusPath("clip with spaces, and comma.mp4") +
                  "' (0:0.000000 -> 0:0.500000)"));
  EXPECT_TRUE(
      has("processing file:'" + corpusPath("phone-android-rotated.mp4") + "' (0:0.000000 -> 0:1.000000)"));
  EXPECT_TRUE(has("CSV record on line 4 has 2 field(s), 4 needed (input, cut-from, cut-to, size), skip"));
  EXPECT_TRUE(has("processing file:'" + corpusPath("dashcam.ts") + "' (0:0.000000 -> 0:1.500000)"));
  EXPECT_EQ(messages.back(),
            "ff command failed: Unmarshal json error: cannot parse \"2006-10-29 14:33:55\" in "
            "format.tags.creation_time as an RFC 3339 time");
  EXPECT_FALSE(has("processing file:'" + corpusPath("realshort.mp4") + "' (0:0.000000 -> 0:1.000000)"));
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), 'Y'), 3) << run.out;
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  EXPECT_NEAR(info.duration, 1.5, 1.0 / 30 + 0.001) << "the target holds the dashcam clip, the last one made";
}

}  // namespace
}  // namespace virove
