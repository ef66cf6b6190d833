/*
 * Checks how an encoder's standard error is turned into progress. EncoderReportReader is fed text
 * in pieces of any size, puts records together up to a carriage return or newline, and keeps the
 * latest time, speed and frame count, the current stage and the driver's notices. A stage marker
 * clears the figures of the encode before it. madeSeconds then works out a clip's length from the
 * last time and frame count.
 */
#include "progress/encode_progress.h"

#include <gtest/gtest.h>

#include "test_support/process.h"

namespace virove {
namespace {

// Two reports as Debian's ffmpeg 5.1 writes them, then its closing lines.
const std::string kFfmpegStderr =
    "Input #0, lavfi, from 'testsrc=size=160x120:rate=30':\n  Duration: N/A, start: 0.000000\n"
    "frame=    1 fps=0.0 q=0.0 size=N/A time=00:00:00.00 bitrate=N/A speed=   0x    \r"
    "frame=   45 fps= 44 q=28.0 size=       1kB time=00:00:01.43 bitrate=   5.7kbits/s speed= 1.4x    \r"
    "frame=   90 fps=0.0 q=-1.0 Lsize=N/A time=00:00:02.93 bitrate=N/A speed=11.5x    \n"
    "video:15kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n";

TEST(EncoderReports, ReadsTimeAndSpeedOfTheLatestReport) {
  EncoderReportReader reader;
  // feed returns false here because these lines hold neither a report nor a stage marker.
  EXPECT_FALSE(reader.feed("Input #0, lavfi\n  Duration: N/A\n"));
  EXPECT_FALSE(reader.encodedSeconds());
  EXPECT_TRUE(
      reader.feed("frame=   45 fps= 44 q=28.0 size=       1kB time=00:00:01.43 bitrate=   5.7kbits/s "
                  "speed= 1.4x    \r"));
  EXPECT_DOUBLE_EQ(*reader.encodedSeconds(), 1.43);
  EXPECT_DOUBLE_EQ(*reader.speed(), 1.4);
  EXPECT_EQ(reader.stage(), "");
}

// Cuts the text in two at every position, then feeds the rest in steps of 1, 7 or 4096 bytes, so a
// break falls inside every field and line end. The last report must win each time.
TEST(EncoderReports, ReportsSplitAtEveryByteGiveTheSameResult) {
  for (std::size_t first = 0; first <= kFfmpegStderr.size(); ++first) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      EncoderReportReader reader;
      reader.feed(std::string_view(kFfmpegStderr).substr(0, first));
      for (std::size_t at = first; at < kFfmpegStderr.size(); at += step) {
        // substr stops at the end of the text, so the last piece may be shorter than the step.
        reader.feed(std::string_view(kFfmpegStderr).substr(at, step));
      }
      ASSERT_TRUE(reader.encodedSeconds()) << first << "/" << step;
      EXPECT_DOUBLE_EQ(*reader.encodedSeconds(), 2.93) << first << "/" << step;
      EXPECT_DOUBLE_EQ(*reader.speed(), 11.5) << first << "/" << step;
    }
  }
}

TEST(EncoderReports, AReportCutShortWaitsForTheRest) {
  EncoderReportReader reader;
  // Without a line end the time could still grow: "00:00:0" becomes 00:00:01.50 with the next
  // piece. Nothing is taken from a record until it is closed.
  EXPECT_FALSE(reader.feed("frame=  45 time=00:00:0"));
  EXPECT_FALSE(reader.encodedSeconds());
  EXPECT_TRUE(reader.feed("1.50 speed=2x\r"));
  EXPECT_DOUBLE_EQ(*reader.encodedSeconds(), 1.5);
  EXPECT_DOUBLE_EQ(*reader.speed(), 2);
}

TEST(EncoderReports, GarbledReportsAreReadAsFarAsTheyGo) {
  // An empty optional means that the field cannot be read. The two fields are judged apart:
  // "time=aa:00:01.00 speed=1x" has a speed but no time. Hours may pass 99: 101:02:03.5 is
  // 363,723.5 seconds.
  const struct {
    std::string record;
    std::optional<double> time;
    std::optional<double> speed;
  } cases[] = {
      {"frame=1 time=N/A bitrate=N/A speed=N/A", std::nullopt, std::nullopt},
      {"frame=1 time=-00:00:00.03 speed=0.5x", -0.03, 0.5},
      {"time=101:02:03.5 speed=1e3x", 101 * 3600 + 2 * 60 + 3.5, 1000},
      {"time=00:00:0x.00 speed=1.5", std::nullopt, std::nullopt},
      {"time=00:00 speed=x", std::nullopt, std::nullopt},
      {"time= speed=nanx", std::nullopt, std::nullopt},
      {"time=::. speed=infx", std::nullopt, std::nullopt},
      {"time=00:0:01.00 speed=--1x", std::nullopt, std::nullopt},
      {"time=aa:00:01.00 speed=1x", std::nullopt, 1},
      {"time=00:00:01.00\xff\xfe speed=1.0x\x1b[2J", std::nullopt, std::nullopt},
      {"out_time=00:00:05.00 speed=2x", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EncoderReportReader reader;
    // A good report goes first, so a field that cannot be read has to clear the 9 and not leave it
    // standing.
    reader.feed("frame=1 time=00:00:09.00 speed=9x\r");
    reader.feed(c.record + "\r");
    if (c.record.rfind("out_time", 0) == 0) {
      // Not a report of this kind: the one before stands.
      EXPECT_DOUBLE_EQ(*reader.encodedSeconds(), 9) << c.record;
      continue;
    }
    EXPECT_EQ(reader.encodedSeconds(), c.time) << c.record;
    EXPECT_EQ(reader.speed(), c.speed) << c.record;
  }
}

TEST(EncoderReports, EndlessGarbageIsDroppedNotHoarded) {
  EncoderReportReader reader;
  const std::string noise(1 << 20, 'z');
  EXPECT_FALSE(reader.feed(noise));
  // This carries on the unfinished record of the line before. After two mebibytes of noise the
  // whole record is given up, with the well-formed fields at its end, and its line end lets the
  // next one be read afresh.
  EXPECT_FALSE(reader.feed(noise + " time=00:00:01.00 speed=1x\r"));
  EXPECT_TRUE(reader.feed("time=00:00:02.00 speed=1x\n"));
  EXPECT_DOUBLE_EQ(*reader.encodedSeconds(), 2);
}

TEST(EncoderReports, StageMarkersStartAFreshEncode) {
  EncoderReportReader reader;
  reader.feed("virove-ffmpeg: pass 1/2\nframe=1 time=00:00:04.00 speed=2x\r");
  EXPECT_EQ(reader.stage(), "pass 1/2");
  EXPECT_DOUBLE_EQ(*reader.encodedSeconds(), 4);
  // One piece holds a report and then a marker. It counts as news, yet the time of 5 seconds is
  // gone afterwards, since it belonged to the first pass.
  EXPECT_TRUE(reader.feed("frame=9 time=00:00:05.00 speed=2x\nvirove-ffmpeg: pass 2/2\n"));
  EXPECT_EQ(reader.stage(), "pass 2/2");
  EXPECT_FALSE(reader.encodedSeconds()) << "the second pass has not reported yet";
  reader.feed("virove-ffmpeg: attempt 2/3\n");
  EXPECT_EQ(reader.stage(), "attempt 2/3");
  // Near misses must leave the stage as it was: a trailing blank, a word or nothing for a number,
  // an unknown kind, a missing space, a number of too many digits, and a marker that does not
  // start its line.
  for (const char* notAMarker :
       {"virove-ffmpeg: pass 1/2 \n", "virove-ffmpeg: pass one/2\n", "virove-ffmpeg: attempt /3\n",
        "virove-ffmpeg: retry 1/2\n", "virove-ffmpeg:pass 1/2\n", "virove-ffmpeg: pass 1/\n",
        "virove-ffmpeg: pass 12345678901/2\n", "xvirove-ffmpeg: pass 1/2\n"}) {
    EXPECT_FALSE(reader.feed(notAMarker)) << notAMarker;
    EXPECT_EQ(reader.stage(), "attempt 2/3") << notAMarker;
  }
}

TEST(EncoderReports, TheDriversNoticesAreKeptForShowingAndNothingElse) {
  EncoderReportReader reader;
  const std::string text =
      "virove-ffmpeg: note: VIROVE_ENCODER=h264_vaapi: encoder h264_vaapi cannot open here; using libx264\n"
      "virove-ffmpeg: pass 1/3\nframe=1 time=00:00:01.00 speed=2x\r"
      "virove-ffmpeg: note: removed /v/.virove-ffmpeg-a1b2c3, left by a run that was killed\n"
      // Not notices: the driver's other lines, an empty notice, ffmpeg's own.
      "virove-ffmpeg: clip of 1000 bytes\nvirove-ffmpeg: note: \nvirove-ffmpeg: notes\nnote: x\n";
  // However the text is split, the same notices in order, each once.
  for (std::size_t size = 1; size <= text.size(); size += 7) {
    std::vector<std::string> notices;
    for (std::size_t at = 0; at < text.size(); at += size) {
      reader.feed(std::string_view(text).substr(at, size));
      // takeNotices hands over what has come in since the last call, so the notices are gathered
      // piece by piece. They come without the "note: " part.
      for (std::string& notice : reader.takeNotices()) {
        notices.push_back(std::move(notice));
      }
    }
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "virove-ffmpeg: VIROVE_ENCODER=h264_vaapi: encoder h264_vaapi cannot open here; using "
                           "libx264",
                           "virove-ffmpeg: removed /v/.virove-ffmpeg-a1b2c3, left by a run that was killed"}))
        << "pieces of " << size;
    EXPECT_EQ(reader.stage(), "pass 1/3");
    // The notices were handed over already, so a further call finds none.
    EXPECT_EQ(reader.takeNotices(), std::vector<std::string>{});
  }
  // A notice can hold a path with control characters. shownNotice quotes such a text and escapes
  // them, so the terminal does not act on them.
  EXPECT_EQ(shownNotice("virove-ffmpeg: removed /v/a\x1b[2Jb"), "\"virove-ffmpeg: removed /v/a\\x1b[2Jb\"");
}

TEST(EncoderReports, TheFrameCountOfTheLatestReport) {
  EncoderReportReader reader;
  reader.feed("frame=   10 fps=0.0 q=25.0 Lsize=       3kB time=00:00:00.70 bitrate=  33.9kbits/s speed=29.5x    \n");
  EXPECT_EQ(reader.encodedFrames(), 10);
  // A count that cannot be read clears the 10 from before.
  reader.feed("frame=x time=00:00:00.80\n");
  EXPECT_FALSE(reader.encodedFrames()) << "a count that cannot be read is no count";
  reader.feed("frame=12 time=00:00:00.80\nvirove-ffmpeg: pass 2/3\n");
  EXPECT_FALSE(reader.encodedFrames()) << "the next encode has not reported yet";
}

// The length made: the frames at the input's rate, when that is within a
// second (or four frames) above the report's time; else the time.
TEST(MadeSeconds, FramesAtTheRateOrTheReportsTime) {
  // Worked cases: 90 frames at 30000/1001 make 3.003 s, just above 2.966, so the frames count. 40
  // frames at 1/1 are exactly four frames above 36, which still counts. 10 frames at 5/1 make 2 s,
  // which is 1.3 s above 0.7 and more than four frames' 0.8 s, so the time stands. At 120/1 they
  // make less than the time reported, and the time stands again.
  const struct {
    std::optional<double> time;
    std::optional<long long> frames;
    std::string rate;
    std::optional<double> seconds;
    bool counted;
  } cases[] = {
      // 10 frames at 10 fps: ffmpeg's last report said 0.70 (B-frames).
      {0.7, 10, "10/1", 1.0, true},
      {2.966, 90, "30000/1001", 90 * 1001 / 30000.0, true},
      {0.0, 1, "30/1", 1 / 30.0, true},
      {0.5, 6, "12", 0.5, true},
      // A frame a second and fewer: the last report lags by a few frames,
      // which is seconds.
      {117, 120, "1/1", 120, true},
      {114, 60, "1/2", 120, true},
      {36, 40, "1/1", 40, true},
      {2, 10, "1/1", 2, false},  // six frames above: a rate that varies
      // No count, no rate, or a rate that does not fit what was reported.
      {0.7, std::nullopt, "10/1", 0.7, false},
      {0.7, 0, "10/1", 0.7, false},
      {0.7, 10, "", 0.7, false},
      {0.7, 10, "0/0", 0.7, false},
      {0.7, 10, "10/x", 0.7, false},
      {0.7, 10, "120/1", 0.7, false},  // frames of a varying rate
      {0.7, 10, "5/1", 0.7, false},
      {std::nullopt, 10, "10/1", std::nullopt, false},
      {-0.1, 10, "10/1", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::optional<MadeSeconds> made = madeSeconds(c.time, c.frames, c.rate);
    // Stops the test on a mismatch, because c.seconds is dereferenced below. A missing or negative
    // time gives no length at all.
    ASSERT_EQ(made.has_value(), c.seconds.has_value()) << c.rate;
    if (made) {
      EXPECT_DOUBLE_EQ(made->seconds, *c.seconds) << c.rate << " " << c.frames.value_or(-1);
      EXPECT_EQ(made->counted, c.counted) << c.rate << " " << c.frames.value_or(-1);
    }
  }
}

TEST(EncoderReports, ReadsWhatTheRealFfmpegWrites) {
  // The picture comes from ffmpeg's own test source and the result goes to the null muxer, so no
  // files are needed, only an ffmpeg with libx264 at this path.
  const auto run =
      testing::runProgram({"/usr/bin/ffmpeg", "-hide_banner", "-f", "lavfi", "-i",
                           "testsrc=size=64x48:rate=10", "-t", "2", "-c:v", "libx264", "-f", "null", "-"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EncoderReportReader reader;
  for (std::size_t at = 0; at < run.err.size(); at += 5) {
    reader.feed(std::string_view(run.err).substr(at, 5));
  }
  ASSERT_TRUE(reader.encodedSeconds()) << run.err;
  // The input is 20 frames at 10 a second. The reported time may trail the end by a few frames, so
  // the tolerance is two and a half of them.
  EXPECT_NEAR(*reader.encodedSeconds(), 2.0, 0.25);  // the last report: every frame encoded
  EXPECT_TRUE(reader.speed()) << run.err;
}

}  // namespace
}  // namespace virove
