/*
 * Runs the encoding driver against scripted replies in place of real ffprobe and ffmpeg processes,
 * and checks what a caller would see: exit status, both output streams, the target file and the
 * folder around it. The fixture queues replies in the order the driver is expected to start
 * programs, probes before encodes, then reads the recorded argument lists back. Clips, stills and
 * joined clips all go through one helper that checks the target, runs the driver and collects the
 * console. Tables reuse one fixture, so each row must start with a new runner and a rewritten
 * target.
 */
#include "encoder/driver.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "encoder/encoder_choice.h"
#include "test_support/fake_runner.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using Reply = Fake::Reply;

// Two distinct paths, so that the first element of a recorded call tells which tool was run.
constexpr const char* kFfmpeg = "/opt/ff/ffmpeg";
constexpr const char* kFfprobe = "/opt/ff/ffprobe";
// What ffprobe lists where the seek lands: a keyframe before the cut, so the
// cut needs no rewrite and no further probe runs.
constexpr const char* kLandsOnKeyframe =
    "format|start_time=0.000000\nstream|index=0\npacket|pts_time=4.000000|dts_time=4.000000|flags=K__\n";
// Reading this text back after a failed run proves that the target was left alone.
constexpr const char* kOldTarget = "the clip from before";

// VIROVE_ENCODER set to libx264 for the test's life, so that no encoder
// listing runs.
class Libx264Requested {
 public:
  // The old value is copied before setenv runs, because setenv may invalidate the pointer that
  // getenv returned.
  Libx264Requested() {
    if (const char* value = std::getenv(kEncoderVariable)) {
      old_ = value;
    }
    ::setenv(kEncoderVariable, "libx264", 1);
  }
  // A copy would restore the variable a second time, and too early if it died first.
  Libx264Requested(const Libx264Requested&) = delete;
  Libx264Requested& operator=(const Libx264Requested&) = delete;
  ~Libx264Requested() {
    // An empty optional means the variable was unset, which is not the same as set to an empty
    // text, so it is removed again and not set to "".
    if (old_) {
      ::setenv(kEncoderVariable, old_->c_str(), 1);
    } else {
      ::unsetenv(kEncoderVariable);
    }
  }

 private:
  std::optional<std::string> old_;
};

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no particular order, and the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Holds the scripted runner, the console and a folder with an input and an existing target. The
// helpers queue replies, build the list for one kind of job and pass it to run(), which returns
// what the driver left behind. Checks on the runner's calls come after that.
class DriverTest : public ::testing::Test {
 protected:
  // Runs a clip list of 800K for 10 s (1,000,000 bytes allowed; `length`
  // for another length) onto an existing target, the encodes answered by
  // `encodes`.
  Outcome transcode(const std::vector<Reply>& encodes, bool stdoutFull = false, const std::string& length = "10") {
    // The cut is at 5 s, so the seek is probed before the first encode and this reply has to be
    // queued ahead of the others. Callers pass the encodes alone.
    runner.then(Fake::exits(0, kLandsOnKeyframe));
    for (const Reply& reply : encodes) {
      runner.then(reply);
    }
    const TranscodeList list{"5.000000", input, "scale=640:-2", "800K", length, target};
    return run(
        [&](const DriverTools& tools, const TargetFile& file) { return runTranscode(tools, list, file); },
        stdoutFull);
  }

  Outcome capture(const std::vector<Reply>& encodes) {
    runner.then(Fake::exits(0, kLandsOnKeyframe));
    for (const Reply& reply : encodes) {
      runner.then(reply);
    }
    const CaptureList list{"5.000000", input, "scale=640:-2", target};
    return run(
        [&](const DriverTools& tools, const TargetFile& file) { return runCapture(tools, list, file); },
        false);
  }

  // The three kinds of job differ only in their list and in the driver function they call, so the
  // caller wraps both in a callable and the rest is done once here.
  template <typename Run>
  Outcome run(const Run& driverRun, bool stdoutFull) {
    const Expected<TargetFile> file = checkTarget(target, input);
    EXPECT_TRUE(file.has_value());
    const DriverTools tools{runner, kFfmpeg, ffprobe};
    Outcome outcome;
    // A full standard output: every write to it fails.
    if (stdoutFull) {
      console.outFails = ENOSPC;
    }
    outcome.status = driverRun(tools, *file);
    // Writes are allowed again before the output is collected, so that a later run on the same
    // console does not inherit the failure.
    console.outFails.reset();
    outcome.out = console.takeOut();
    outcome.err = console.takeErr();
    return outcome;
  }

  // The pass each encode ran ("1", "2"; "" for a single encode), from its
  // argument list.
  std::vector<std::string> passes() const {
    std::vector<std::string> found;
    // Call 0 is taken to be the probe and is skipped, so this fits only runs with exactly one
    // probe before the encodes. With none, the first encode would be missing from the result.
    for (std::size_t i = 1; i < runner.calls.size(); ++i) {
      const std::vector<std::string>& args = runner.calls[i];
      std::string pass;
      // Stopping one short of the end keeps the read of the flag's value inside the list.
      for (std::size_t j = 0; j + 1 < args.size(); ++j) {
        if (args[j] == "-pass") {
          pass = args[j + 1];
        }
      }
      found.push_back(pass);
    }
    return found;
  }

  // Runs a joined list of `pieces` at 800K for 7 s (700,000 bytes allowed)
  // onto the existing target, the probes and encodes answered by `replies`.
  Outcome joined(const std::vector<JoinedPiece>& pieces, const std::vector<Reply>& replies) {
    // Unlike transcode() and capture(), this adds no probe reply of its own, since the number of
    // probes depends on the pieces. The caller lists them ahead of the encodes.
    for (const Reply& reply : replies) {
      runner.then(reply);
    }
    const JoinedList list{pieces, "800K", "7.000000", target};
    return run([&](const DriverTools& tools, const TargetFile& file) { return runJoined(tools, list, file); },
               false);
  }

  // Members are built in this order and destroyed in reverse. The variable is therefore set before
  // anything else exists and restored last, and the folder has to stand before the two files
  // written into it.
  const Libx264Requested libx264;
  testing::TempDir dir;
  const std::string input = dir.write("in.mp4", "footage");
  const std::string target = dir.write("clip.mp4", kOldTarget);
  // Either a path or the error saying why there is none; a joined row swaps in the error to run
  // without ffprobe.
  Expected<std::string> ffprobe = std::string(kFfprobe);
  Fake runner;
  testing::RecordingConsole console;
};

struct TranscodeRow {
  // One scripted run and everything expected of it. The error text is compared whole, so a changed
  // word or an extra line fails the row.
  const char* name;
  std::vector<Reply> encodes;
  int status;
  std::string err;
  // The target's size afterwards; none: untouched.
  std::optional<std::size_t> targetBytes;
  std::vector<std::string> passes;
  std::string out;
};

TEST_F(DriverTest, TranscodeEncodesUntilAClipFitsAndEndsWithTheRightStatus) {
  // The limit is 800,000 bits / 8 x 10 s = 1,000,000 bytes. A first encode at 0.950 ends the run,
  // while one at 0.800 or 1.200 leads to a second pass. Among clips that fit, the larger is kept:
  // 800,000 over 780,000. The third attempt runs as pass 2 again. Two rows exit with 187, and only
  // the message tells the empty output, reported as status 1, from a real failure, whose status is
  // passed on.
  const std::vector<TranscodeRow> rows{
      {"lands in the first encode",
       {Fake::exits(0).leavingBytes(950'000)},
       0,
       "virove-ffmpeg: pass 1/3\n"
       "virove-ffmpeg: clip of 950000 bytes, 0.950 of the 1000000 allowed, from encode 1 of 1 (0.950)\n",
       950'000,
       {"1"},
       ""},
      {"over in the first encode, the second pass is taken",
       {Fake::exits(0).leavingBytes(1'200'000), Fake::exits(0).leavingBytes(930'000)},
       0,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\n"
       "virove-ffmpeg: clip of 930000 bytes, 0.930 of the 1000000 allowed, from encode 2 of 2 (1.200 "
       "0.930)\n",
       930'000,
       {"1", "2"},
       ""},
      {"under the goal in the first encode, the second pass within it is taken",
       {Fake::exits(0).leavingBytes(800'000), Fake::exits(0).leavingBytes(900'000)},
       0,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\n"
       "virove-ffmpeg: clip of 900000 bytes, 0.900 of the 1000000 allowed, from encode 2 of 2 (0.800 "
       "0.900)\n",
       900'000,
       {"1", "2"},
       ""},
      {"under the goal in the first encode and in the second pass: the larger clip is kept",
       {Fake::exits(0).leavingBytes(800'000), Fake::exits(0).leavingBytes(780'000)},
       0,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\n"
       "virove-ffmpeg: clip of 800000 bytes, 0.800 of the 1000000 allowed, from encode 1 of 2 (0.800 "
       "0.780)\n",
       800'000,
       {"1", "2"},
       ""},
      {"three encodes, none fits",
       {Fake::exits(0).leavingBytes(1'200'000), Fake::exits(0).leavingBytes(1'100'000),
        Fake::exits(0).leavingBytes(1'050'000)},
       1,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\nvirove-ffmpeg: attempt 3/3\n"
       "virove-ffmpeg: the clip does not fit: the smallest of 3 encodes is 1050000 bytes, over the 1000000 "
       "bytes of 800K for 10 s\n",
       std::nullopt,
       {"1", "2", "2"},
       ""},
      {"ffmpeg fails: its status is passed on, its messages shown with the target's name",
       {Fake::exits(187, "", "Error opening output {output}: No space left on device\n")},
       187,
       "virove-ffmpeg: pass 1/3\nError opening output " + target + ": No space left on device\n",
       std::nullopt,
       {"1"},
       ""},
      {"ffmpeg killed by a signal",
       {[] {
         // Only the signal that ended ffmpeg is set here, and the expected status is 128 + 9 = 137
         // although the reply's exit code is 0.
         Reply killed = Fake::exits(0);
         killed.killedBy = SIGKILL;
         return killed;
       }()},
       128 + SIGKILL,
       "virove-ffmpeg: pass 1/3\n",
       std::nullopt,
       {"1"},
       ""},
      {"interrupted during the second pass",
       {Fake::exits(0).leavingBytes(1'200'000),
        [] {
          // The 400 bytes left behind would count as fitting if size alone decided. The interrupt
          // has to win, so that this stump never replaces the target, and the status becomes 128 +
          // 2 = 130.
          Reply stopped = Fake::exits(0).leavingBytes(400);
          stopped.killedBy = SIGINT;
          stopped.interruptSignal = SIGINT;
          return stopped;
        }()},
       128 + SIGINT,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\n",
       std::nullopt,
       {"1", "2"},
       ""},
      {"an encode that wrote nothing",
       {Fake::exits(0).leavingBytes(0)},
       1,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: nothing was encoded: the cut holds no frame (does it start "
       "at or "
       "past the end of the input?)\n",
       std::nullopt,
       {"1"},
       ""},
      {"ffmpeg refuses its empty output",
       {Fake::exits(187, "", "Output file is empty, nothing was encoded\nEmpty output\n")},
       1,
       "virove-ffmpeg: pass 1/3\nOutput file is empty, nothing was encoded\nEmpty output\n"
       "virove-ffmpeg: nothing was encoded: the cut holds no frame (does it start at or past the end of the "
       "input?)\n",
       std::nullopt,
       {"1"},
       ""},
      {"ffmpeg cannot be started",
       {Fake::cannotStart("start /opt/ff/ffmpeg: permission denied")},
       1,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: start /opt/ff/ffmpeg: permission denied\n",
       std::nullopt,
       {"1"},
       ""},
      {"ffmpeg's standard output is passed on",
       {Fake::exits(0, "progress=end\n").leavingBytes(950'000)},
       0,
       "virove-ffmpeg: pass 1/3\n"
       "virove-ffmpeg: clip of 950000 bytes, 0.950 of the 1000000 allowed, from encode 1 of 1 (0.950)\n",
       950'000,
       {"1"},
       "progress=end\n"},
  };
  for (const TranscodeRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new runner drops the replies and calls of the row before; passes() would otherwise count
    // old encodes too.
    runner = Fake();
    dir.write("clip.mp4", kOldTarget);
    const Outcome outcome = transcode(row.encodes);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(passes(), row.passes);
    // No size means the run failed, and then the old content itself is compared, not just its
    // length.
    if (row.targetBytes) {
      EXPECT_EQ(testing::readFile(target).size(), *row.targetBytes);
    } else {
      EXPECT_EQ(testing::readFile(target), kOldTarget);
    }
    // The private folder is gone, whatever the end.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"clip.mp4", "in.mp4"}));
  }
}

// A clip of a few seconds starts with a fast first pass, which writes
// statistics, not a clip: the second pass is kept though the fast pass's
// file is larger and within the size.
TEST_F(DriverTest, AFastFirstPassIsNeverKept) {
  // At 800K, 4 s allow 400,000 bytes, so the first file is at 0.990 and the second at 0.930. In
  // the table above a first encode at 0.950 was enough to stop; here the second pass must still
  // run.
  const Outcome outcome =
      transcode({Fake::exits(0).leavingBytes(396'000), Fake::exits(0).leavingBytes(372'000)}, false, "4");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err,
            "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\n"
            "virove-ffmpeg: clip of 372000 bytes, 0.930 of the 400000 allowed, from encode 2 of 2 (0.990 0.930)\n");
  EXPECT_EQ(passes(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(testing::readFile(target).size(), 372'000u);
}

// A clip of a few seconds from the start of its input runs no probe: its
// fast first pass's statistics tell what one would. A longer one, whose
// first encode is full, is probed first.
TEST_F(DriverTest, OnlyAClipOfAFewSecondsFromTheStartRunsNoProbe) {
  const struct {
    const char* length;
    std::vector<Reply> replies;
    std::vector<std::string> programs;
  } cases[] = {
      {"4.000000",
       {Fake::exits(0).leavingBytes(396'000), Fake::exits(0).leavingBytes(372'000)},
       {kFfmpeg, kFfmpeg}},
      {"10.000000", {Fake::exits(0, kLandsOnKeyframe), Fake::exits(0).leavingBytes(950'000)}, {kFfprobe, kFfmpeg}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    runner = Fake();
    for (const Reply& reply : c.replies) {
      runner.then(reply);
    }
    // Built by hand because transcode() cuts at 5 s and queues a probe reply first, while this
    // test needs a cut at 0 and sometimes no probe. Only the length differs between the cases.
    const TranscodeList list{"0.000000", input, "scale=640:-2", "800K", c.length, target};
    const Outcome outcome = run(
        [&](const DriverTools& tools, const TargetFile& file) { return runTranscode(tools, list, file); }, false);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::string> programs;
    for (const std::vector<std::string>& call : runner.calls) {
      programs.push_back(call.front());
    }
    EXPECT_EQ(programs, c.programs);
  }
}

TEST_F(DriverTest, AFailedWriteToStandardOutputEndsTheRunWithItsErrorLine) {
  const Outcome outcome = transcode({Fake::exits(0, "progress=end\n").leavingBytes(950'000)}, true);
  EXPECT_EQ(outcome.status, 1);
  const std::string line = "level=error msg=\"write to standard output failed: no space left on device\"\n";
  // Checked first because the subtraction below is unsigned: with a shorter text it would wrap
  // round and substr would throw.
  ASSERT_GE(outcome.err.size(), line.size()) << outcome.err;
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - line.size()), line);
  EXPECT_EQ(outcome.err.rfind("virove-ffmpeg: pass 1/3\n", 0), 0U) << outcome.err;
  // The encode itself fits at 950,000 bytes, yet the failed write comes first and the clip is not
  // put in place.
  EXPECT_EQ(testing::readFile(target), kOldTarget);
}

TEST_F(DriverTest, AStillIsOneEncodeRenamedOntoTheTarget) {
  struct Row {
    const char* name;
    Reply encode;
    int status;
    std::string err;
    std::optional<std::size_t> targetBytes;
  };
  // A still has no size limit, so no pass lines are printed and a good run leaves standard error
  // empty. Exit code 0 with an empty file still ends as status 1.
  const std::vector<Row> rows{
      {"made", Fake::exits(0).leavingBytes(4'000), 0, "", 4'000},
      {"nothing written", Fake::exits(0).leavingBytes(0), 1,
       "virove-ffmpeg: nothing was encoded: the cut holds no frame (does it start at or past the end of the "
       "input?)\n",
       std::nullopt},
      {"ffmpeg fails", Fake::exits(8, "", "Invalid argument\n"), 8, "Invalid argument\n", std::nullopt},
      {"interrupted",
       [] {
         // Both an exit code and an interrupt are set; the interrupt decides, giving 128 + 15 =
         // 143 and not 255.
         Reply stopped = Fake::exits(255);
         stopped.interruptSignal = SIGTERM;
         return stopped;
       }(),
       128 + SIGTERM, "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    runner = Fake();
    dir.write("clip.mp4", kOldTarget);
    const Outcome outcome = capture({row.encode});
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.err, row.err);
    // Exactly one probe and one encode: a still is never tried again, not even after a failure.
    ASSERT_EQ(runner.calls.size(), 2U);
    EXPECT_EQ(runner.calls[0][0], kFfprobe);
    EXPECT_EQ(runner.calls[1][0], kFfmpeg);
    if (row.targetBytes) {
      EXPECT_EQ(testing::readFile(target).size(), *row.targetBytes);
    } else {
      EXPECT_EQ(testing::readFile(target), kOldTarget);
    }
  }
}

// A packet of ffprobe's compact listing at `seconds`.
std::string listedPacket(double seconds, bool key) {
  // Six decimals and equal pts and dts give the same form as the packet in kLandsOnKeyframe.
  return fmt::format("packet|pts_time={:.6f}|dts_time={:.6f}|flags={}\n", seconds, seconds,
                     key ? "K__" : "___");
}

// The elements of an encode that read and join the pieces: from the first
// "-ss" to the mapped "[v]".
std::vector<std::string> readingPart(const std::vector<std::string>& encode) {
  const auto from = std::find(encode.begin(), encode.end(), "-ss");
  // Matches an element that is "[v]" as a whole, so the filter graph, which merely ends in those
  // characters, is passed over.
  const auto to = std::find(encode.begin(), encode.end(), "[v]");
  // A missing "-ss" puts `from` at the end and fails the first test; a missing "[v]" fails the
  // second. Either way the result is empty.
  return from < to && to != encode.end() ? std::vector<std::string>(from, to + 1)
                                         : std::vector<std::string>{};
}

// What follows `flag` in an encode.
std::string valueOf(const std::vector<std::string>& encode, const std::string& flag) {
  const auto at = std::find(encode.begin(), encode.end(), flag);
  return at != encode.end() && at + 1 != encode.end() ? *(at + 1) : "";
}

TEST_F(DriverTest, AJoinedClipCutsEveryPieceExactlyAndKeepsToTheSizeOfItsWholeLength) {
  const std::string ts = dir.write("in.ts", "footage");
  const std::string next = dir.write("next.mp4", "footage");
  // The pieces last 3 s and 4 s, together the 7 s that joined() puts in its list.
  const JoinedPiece tsPiece{"5.000000", "3.000000", ts, "drawtext=text='A'"};
  const JoinedPiece nextPiece{"0", "4.000000", next, "drawtext=text='B'"};
  // ffprobe on the transport stream: the seek to 5 s lands between
  // keyframes; the packets from the start show one at 4 s, where a coarse
  // seek lands.
  const std::vector<Reply> tsProbes{
      Fake::exits(0, "format|start_time=0.000000\nstream|index=0\n" + listedPacket(5.25, false)),
      Fake::exits(0, listedPacket(0, true) + listedPacket(2, false) + listedPacket(4, true) +
                         listedPacket(5, false) + listedPacket(5.5, false)),
      Fake::exits(0, "format|start_time=0.000000\nstream|index=0\n" + listedPacket(4, true)),
  };
  const std::string joinedTail = "[1:v]drawtext=text='B'[p1];[p0][p1]concat=n=2:v=1:a=0[v]";
  const std::vector<std::string> nextReading{"-ss", "0",    "-t",      "4.000000",       "-i",
                                             next,  "-c:v", "libx264", "-filter_complex"};
  // Builds the expected reading with the first piece's seek, length and filter left open. Element
  // 5 is the first input, which rows that read the mp4 file and not the transport stream
  // overwrite.
  const auto reading = [&](const std::string& seek, const std::string& length, const std::string& filter) {
    std::vector<std::string> args{"-ss", seek, "-t", length, "-i", ts};
    args.insert(args.end(), nextReading.begin(), nextReading.end());
    args.insert(args.end(), {"[0:v]" + filter + "[p0];" + joinedTail, "-map", "[v]"});
    return args;
  };
  // 665,000 of 700,000 bytes is 0.950, enough to stop after one encode.
  const std::string fits =
      "virove-ffmpeg: pass 1/3\n"
      "virove-ffmpeg: clip of 665000 bytes, 0.950 of the 700000 allowed, from encode 1 of 1 (0.950)\n";
  Reply interrupted = Fake::exits(0);
  interrupted.killedBy = SIGINT;
  interrupted.interruptSignal = SIGINT;

  // The tsPiece covers 5 s to 8 s of its input. Read from the keyframe at 4 s, it needs 4 s of
  // reading, and the cut lies 1 s in: trim keeps 0.999998 to 4, and setpts moves the result back
  // to 0. Without ffprobe the reading starts at 0, so it takes 8 s and the trim starts at
  // 4.999998. The trim's start is two microseconds early, so a frame exactly on the cut passes.
  const struct {
    const char* name;
    std::vector<JoinedPiece> pieces;
    bool withFfprobe;
    // A piece that starts at 0 gets no probe. The tsPiece takes three: the seek to 5 s, the
    // packets from the start, then the seek to 4 s.
    std::vector<Reply> replies;  // the probes, then the encodes
    int status;
    std::string err;
    // The first encode's reading of the pieces and its bitrate; none when
    // nothing is encoded.
    std::vector<std::string> reading;
    // Usually 800,000 x 0.97 = 776,000. Where the first input ends at 6 s, its piece holds 1 s, so
    // the 7 s budget is spread over 5 s: 800,000 x 7 / 5 x 0.97 = 1,086,400.
    std::string firstRate;
  } rows[] = {
      {"seeks that land on keyframes: the pieces are read as listed, the first one's probe only",
       {{"5.000000", "3.000000", input, "drawtext=text='A'"}, nextPiece},
       true,
       {Fake::exits(0, kLandsOnKeyframe), Fake::exits(0).leavingBytes(665'000)},
       0,
       fits,
       [&] {
         std::vector<std::string> args = reading("5.000000", "3.000000", "drawtext=text='A'");
         args[5] = input;
         return args;
       }(),
       "776000"},
      {"a piece between keyframes: read from the keyframe before it on to its trim's end, so that it keeps "
       "its 3 s",
       {tsPiece, nextPiece},
       true,
       {tsProbes[0], tsProbes[1], tsProbes[2], Fake::exits(0).leavingBytes(665'000)},
       0,
       fits,
       reading("4.000000", "4.000000",
               "trim=start=0.999998:end=4.000000, setpts=PTS-1.000000/TB, drawtext=text='A'"),
       "776000"},
      {"no ffprobe: the piece is decoded from its input's start on to its trim's end, and the driver says so",
       {tsPiece, nextPiece},
       false,
       {Fake::exits(0).leavingBytes(665'000)},
       0,
       "virove-ffmpeg: note: cannot check where the seek lands: no ffprobe here; decoding from the start of "
       "the "
       "input to cut exactly\n" +
           fits,
       reading("0.000000", "8.000000",
               "trim=start=4.999998:end=8.000000, setpts=PTS-5.000000/TB, drawtext=text='A'"),
       "776000"},
      {"an input that ends 1 s into its piece: the whole size goes to the 5 s the pieces hold (800K x 7/5 x "
       "0.97)",
       {{"5.000000", "3.000000", input, "drawtext=text='A'"}, nextPiece},
       true,
       {Fake::exits(0,
                    "format|start_time=0.000000|duration=6.000000\nstream|index=0|start_time=0.000000|"
                    "duration=6.000000|avg_frame_rate=30/1|width=320|height=240\n" +
                        listedPacket(4, true)),
        Fake::exits(0).leavingBytes(665'000)},
       0,
       fits,
       [&] {
         std::vector<std::string> args = reading("5.000000", "3.000000", "drawtext=text='A'");
         args[5] = input;
         return args;
       }(),
       "1086400"},
      {"no encode fits the size of the whole length",
       {tsPiece, nextPiece},
       true,
       {tsProbes[0], tsProbes[1], tsProbes[2], Fake::exits(0).leavingBytes(720'000),
        Fake::exits(0).leavingBytes(710'000), Fake::exits(0).leavingBytes(715'000)},
       1,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\nvirove-ffmpeg: attempt 3/3\n"
       "virove-ffmpeg: the clip does not fit: the smallest of 3 encodes is 710000 bytes, over the 700000 "
       "bytes of "
       "800K for 7.000000 s\n",
       reading("4.000000", "4.000000",
               "trim=start=0.999998:end=4.000000, setpts=PTS-1.000000/TB, drawtext=text='A'"),
       "776000"},
      {"a piece's length that is no time: refused before anything runs",
       {tsPiece, {"0", "4s", next, "null"}},
       true,
       {},
       1,
       "virove-ffmpeg: refusing to encode: the length \"4s\" of piece 2 is not a positive number of "
       "seconds\n",
       {},
       ""},
      {"a piece of no length: refused before anything runs",
       {{"5.000000", "0.000000", ts, "null"}, nextPiece},
       true,
       {},
       1,
       "virove-ffmpeg: refusing to encode: the length \"0.000000\" of piece 1 is not a positive number of "
       "seconds\n",
       {},
       ""},
      {"interrupted while the second piece's seek is checked",
       {tsPiece, {"2.000000", "4.000000", next, "null"}},
       true,
       {tsProbes[0], tsProbes[1], tsProbes[2], interrupted},
       128 + SIGINT,
       "",
       {},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    runner = Fake();
    // The error's text turns up in the driver's note, so the two have to match.
    ffprobe = row.withFfprobe ? Expected<std::string>(std::string(kFfprobe))
                              : Expected<std::string>(Error{"no ffprobe here"});
    dir.write("clip.mp4", kOldTarget);
    const Outcome outcome = joined(row.pieces, row.replies);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.err, row.err);
    // The number of probes varies from row to row, so the first encode is found by its program and
    // not by a fixed index.
    const auto encode =
        std::find_if(runner.calls.begin(), runner.calls.end(),
                     [](const std::vector<std::string>& call) { return call.front() == kFfmpeg; });
    // Refused lists and the run interrupted during a probe must never reach ffmpeg, and they print
    // no pass line either.
    if (row.reading.empty()) {
      EXPECT_TRUE(encode == runner.calls.end());
    } else {
      ASSERT_TRUE(encode != runner.calls.end());
      EXPECT_EQ(readingPart(*encode), row.reading);
      EXPECT_EQ(valueOf(*encode, "-b:v"), row.firstRate);
      // The whole length stays the limit, even in the row whose pieces hold only 5 s.
      EXPECT_EQ(valueOf(*encode, "-to"), "7.000000");
    }
    // Every row that succeeds leaves 665,000 bytes; the others must still have the old text's
    // size.
    EXPECT_EQ(testing::readFile(target).size(), row.status == 0 ? 665'000 : std::string(kOldTarget).size());
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"clip.mp4", "in.mp4", "in.ts", "next.mp4"}));
  }
}

// Every encode of a joined clip reads the pieces alike; later ones differ
// only in their rate settings.
TEST_F(DriverTest, EveryEncodeOfAJoinedClipReadsThePiecesTheFirstOneDid) {
  const std::string next = dir.write("next.mp4", "footage");
  // The first encode is over the 700,000 bytes allowed and forces a second, which fits at 660,000.
  // The piece from 0 needs no probe, so one probe reply is enough.
  const Outcome outcome = joined({{"5.000000", "3.000000", input, "null"}, {"0", "4.000000", next, "hflip"}},
                                 {Fake::exits(0, kLandsOnKeyframe), Fake::exits(0).leavingBytes(800'000),
                                  Fake::exits(0).leavingBytes(660'000)});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Guards the indexing below, and confirms the single probe that passes() relies on.
  ASSERT_EQ(runner.calls.size(), 3U);
  EXPECT_EQ(passes(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(readingPart(runner.calls[1]), readingPart(runner.calls[2]));
  EXPECT_EQ(testing::readFile(target).size(), 660'000U);
}

}  // namespace
}  // namespace virove
