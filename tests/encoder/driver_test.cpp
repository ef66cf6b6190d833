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

#include <gtest/gtest.h>

#include "encoder/encoder_choice.h"
#include "test_support/fake_runner.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using Reply = Fake::Reply;

constexpr const char* kFfmpeg = "/opt/ff/ffmpeg";
constexpr const char* kFfprobe = "/opt/ff/ffprobe";
// What ffprobe lists where the seek lands: a keyframe before the cut, so the
// cut needs no rewrite and no further probe runs.
constexpr const char* kLandsOnKeyframe =
    "format|start_time=0.000000\nstream|index=0\npacket|pts_time=4.000000|dts_time=4.000000|flags=K__\n";
constexpr const char* kOldTarget = "the clip from before";

// VIROVE_ENCODER set to libx264 for the test's life, so that no encoder
// listing runs.
class Libx264Requested {
 public:
  Libx264Requested() {
    if (const char* value = std::getenv(kEncoderVariable)) {
      old_ = value;
    }
    ::setenv(kEncoderVariable, "libx264", 1);
  }
  Libx264Requested(const Libx264Requested&) = delete;
  Libx264Requested& operator=(const Libx264Requested&) = delete;
  ~Libx264Requested() {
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
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

class DriverTest : public ::testing::Test {
 protected:
  // Runs a clip list of 800K for 10 s (1,000,000 bytes allowed) onto an
  // existing target, the encodes answered by `encodes`.
  Outcome transcode(const std::vector<Reply>& encodes, bool stdoutFull = false) {
    runner.then(Fake::exits(0, kLandsOnKeyframe));
    for (const Reply& reply : encodes) {
      runner.then(reply);
    }
    const TranscodeList list{"5.000000", input, "scale=640:-2", "800K", "10", target};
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

  template <typename Run>
  Outcome run(const Run& driverRun, bool stdoutFull) {
    const Expected<TargetFile> file = checkTarget(target, input);
    EXPECT_TRUE(file.has_value());
    const DriverTools tools{runner, kFfmpeg, std::string(kFfprobe)};
    Outcome outcome;
    // A full standard output: every write to it fails.
    if (stdoutFull) {
      console.outFails = ENOSPC;
    }
    outcome.status = driverRun(tools, *file);
    console.outFails.reset();
    outcome.out = console.takeOut();
    outcome.err = console.takeErr();
    return outcome;
  }

  // The pass each encode ran ("1", "2"; "" for a single encode), from its
  // argument list.
  std::vector<std::string> passes() const {
    std::vector<std::string> found;
    for (std::size_t i = 1; i < runner.calls.size(); ++i) {
      const std::vector<std::string>& args = runner.calls[i];
      std::string pass;
      for (std::size_t j = 0; j + 1 < args.size(); ++j) {
        if (args[j] == "-pass") {
          pass = args[j + 1];
        }
      }
      found.push_back(pass);
    }
    return found;
  }

  const Libx264Requested libx264;
  testing::TempDir dir;
  const std::string input = dir.write("in.mp4", "footage");
  const std::string target = dir.write("clip.mp4", kOldTarget);
  Fake runner;
  testing::RecordingConsole console;
};

struct TranscodeRow {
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
      {"under the goal in the first encode, a fast first pass and the second pass: the larger clip is kept, "
       "never the fast pass",
       {Fake::exits(0).leavingBytes(800'000), Fake::exits(0).leavingBytes(900'000),
        Fake::exits(0).leavingBytes(780'000)},
       0,
       "virove-ffmpeg: pass 1/3\nvirove-ffmpeg: pass 2/3\nvirove-ffmpeg: attempt 3/3\n"
       "virove-ffmpeg: clip of 800000 bytes, 0.800 of the 1000000 allowed, from encode 1 of 3 (0.800 0.900 "
       "0.780)\n",
       800'000,
       {"1", "1", "2"},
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
    runner = Fake();
    dir.write("clip.mp4", kOldTarget);
    const Outcome outcome = transcode(row.encodes);
    EXPECT_EQ(outcome.status, row.status);
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.out, row.out);
    EXPECT_EQ(passes(), row.passes);
    if (row.targetBytes) {
      EXPECT_EQ(testing::readFile(target).size(), *row.targetBytes);
    } else {
      EXPECT_EQ(testing::readFile(target), kOldTarget);
    }
    // The private folder is gone, whatever the end.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"clip.mp4", "in.mp4"}));
  }
}

TEST_F(DriverTest, AFailedWriteToStandardOutputEndsTheRunWithItsErrorLine) {
  const Outcome outcome = transcode({Fake::exits(0, "progress=end\n").leavingBytes(950'000)}, true);
  EXPECT_EQ(outcome.status, 1);
  const std::string line = "level=error msg=\"write to standard output failed: no space left on device\"\n";
  ASSERT_GE(outcome.err.size(), line.size()) << outcome.err;
  EXPECT_EQ(outcome.err.substr(outcome.err.size() - line.size()), line);
  EXPECT_EQ(outcome.err.rfind("virove-ffmpeg: pass 1/3\n", 0), 0U) << outcome.err;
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
  const std::vector<Row> rows{
      {"made", Fake::exits(0).leavingBytes(4'000), 0, "", 4'000},
      {"nothing written", Fake::exits(0).leavingBytes(0), 1,
       "virove-ffmpeg: nothing was encoded: the cut holds no frame (does it start at or past the end of the "
       "input?)\n",
       std::nullopt},
      {"ffmpeg fails", Fake::exits(8, "", "Invalid argument\n"), 8, "Invalid argument\n", std::nullopt},
      {"interrupted",
       [] {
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

}  // namespace
}  // namespace virove
