// The built program under signals and faulty children: a signal during a
// child run is passed on once, waited for and reported with exit status 128 +
// the signal; Ctrl-Z stops the encode with virove; a background process
// holding the pipes does not hold the run; an ignored SIGCHLD inherited from
// the parent, and NUL bytes in arguments, fail the run instead of passing for
// something else.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "port/port.h"
#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::scratchFolders;
using testing::TempDir;

const std::vector<std::string> kClipArgs{
    "-input",     "/clips/a.mov", "-target",    "/clips/out.mp4", "-cut-from",
    "0:1.000000", "-cut-to",      "0:3.000000", "-size",          "2"};

std::vector<std::string> withTools(const std::string& ffprobe, const std::string& ffmpeg) {
  std::vector<std::string> args{"-bin-ffprobe", ffprobe, "-bin-ffmpeg", ffmpeg};
  args.insert(args.end(), kClipArgs.begin(), kClipArgs.end());
  return args;
}

// A stand-in tool that counts the given signal while it waits half a second
// after `trigger`, then writes the count to `countFile` and exits 0.
std::string countingTool(const TempDir& dir, const std::string& name, const std::string& signal,
                         const std::string& trigger, const std::string& countFile) {
  return dir.write(name,
                   "#!/bin/bash\nn=0\ntrap 'n=$((n+1))' " + signal + "\n" + trigger +
                       "\nfor i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.05 & wait $!; done\n"
                       "echo $n > '" +
                       countFile + "'\nexit 0\n",
                   true);
}

TEST(SignalsE2E, CtrlCAtTheTerminalReachesTheChildOnce) {
  TempDir dir;
  // The tool sends SIGINT to virove's whole process group, as a terminal does
  // on Ctrl-C: the tool must get it once, not directly and again relayed.
  const std::string probe =
      countingTool(dir, "probe", "INT", "kill -INT -- -$(cut -d' ' -f5 /proc/$PPID/stat)", dir.file("count"));
  const auto run = testing::runVirove(withTools(probe, FakeTools::ffmpeg()));
  EXPECT_EQ(run.exitStatus, 128 + SIGINT) << run.err;
  EXPECT_EQ(testing::readFile(dir.file("count")), "1\n");
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "interrupted by SIGINT (interrupt): " + probe + " was stopped");
  EXPECT_NE(run.err.find(" level=error msg=\"interrupted by SIGINT"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "") << "no line of a failed probe";
}

TEST(SignalsE2E, TerminateHangUpOrQuitDuringTheEncoderEndsTheRunAfterTheChild) {
  // SIGQUIT (Ctrl-\) ends a run as SIGTERM does.
  for (const auto& [signal, name, words] : {std::tuple{SIGTERM, "TERM", "SIGTERM (terminated)"},
                                            {SIGHUP, "HUP", "SIGHUP (hangup)"},
                                            {SIGQUIT, "QUIT", "SIGQUIT (quit)"}}) {
    TempDir dir;
    const std::string ffmpeg =
        countingTool(dir, "ffmpeg", name, std::string("kill -") + name + " $PPID", dir.file("count"));
    FakeTools fakes;
    const auto run = testing::runVirove(withTools(FakeTools::ffprobe(), ffmpeg), fakes.env);
    EXPECT_EQ(run.exitStatus, 128 + signal) << run.err;
    EXPECT_EQ(testing::readFile(dir.file("count")), "1\n") << name;
    const auto messages = logMessages(run.err);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "interrupted by " + std::string(words) + ": " + ffmpeg + " was stopped");
    // The host line came before the encoder; no failure line after it.
    EXPECT_EQ(run.out, "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");
  }
}

TEST(SignalsE2E, EncoderIgnoringTheSignalIsKilledAndLeftNowhere) {
  TempDir dir;
  const std::string ffmpeg = dir.write("ffmpeg",
                                       "#!/bin/bash\ntrap '' TERM\necho $$ > '" + dir.file("pid") +
                                           "'\nkill -TERM $PPID\nfor i in $(seq 600); do sleep 0.1; done\n",
                                       true);
  FakeTools fakes;
  const auto run = testing::runVirove(withTools(FakeTools::ffprobe(), ffmpeg), fakes.env);
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.err;
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "interrupted by SIGTERM (terminated): " + ffmpeg + " did not stop in time and was killed");
  const pid_t pid = std::stoi(testing::readFile(dir.file("pid")));
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the encoder outlived virove";
}

// Whether `pid` has ended: gone, or a zombie waiting for whoever adopted it.
bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return true;
  }
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

TEST(SignalsE2E, AnEncoderDiesWithVirove) {
  if (!port::childDiesWithParent()) {
    GTEST_SKIP() << "this build's children cannot be tied to the parent's life";
  }
  // SIGKILL cannot be caught, so nothing can be relayed: the encoder must
  // end because virove ended.
  TempDir dir;
  const std::string ffmpeg = dir.write("ffmpeg",
                                       "#!/bin/bash\necho $$ > '" + dir.file("pid") +
                                           "'\nkill -KILL $PPID\nfor i in $(seq 300); do sleep 0.1; done\n",
                                       true);
  FakeTools fakes;
  const auto run = testing::runVirove(withTools(FakeTools::ffprobe(), ffmpeg), fakes.env);
  EXPECT_EQ(run.exitStatus, -1) << "virove was killed, it did not exit: " << run.err;
  const pid_t pid = std::stoi(testing::readFile(dir.file("pid")));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!hasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(hasEnded(pid)) << "the encoder outlived virove";
  if (!hasEnded(pid)) {
    ::kill(pid, SIGKILL);
  }
}

TEST(SignalsE2E, IgnoredChildSignalInheritedFromTheParentStillSeesTheFailure) {
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_EXIT"] = "1";
  std::vector<std::string> argv{"env", "--ignore-signal=CHLD", testing::kViroveBin};
  const auto tools = fakes.options();
  argv.insert(argv.end(), tools.begin(), tools.end());
  argv.insert(argv.end(), kClipArgs.begin(), kClipArgs.end());
  argv[0] = "/usr/bin/env";
  const auto run = testing::runProgram(argv, fakes.env);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const auto messages = logMessages(run.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u)
      << messages.back();
  EXPECT_NE(messages.back().find(": exit status 1"), std::string::npos) << messages.back();
}

TEST(SignalsE2E, NulInACsvFieldIsRefusedNotCut) {
  TempDir dir;
  using namespace std::string_literals;
  const std::string list = dir.write("list.csv", "in.mp4\0-evil.mp4,0:1.000000,0:3.000000,2\n"s);
  FakeTools fakes;
  const auto run = fakes.run({"-batch", "-input", list, "-target", dir.file("out.mp4")});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_TRUE(fakes.calls().empty()) << "a tool was started";
  const std::string probe = FakeTools::ffprobe();
  EXPECT_EQ(run.out, "command error: exec failed: running " + probe +
                         " -v quiet in.mp4\0-evil.mp4 -show_entries stream=r_frame_rate -of compact=p=0:nk=1 "
                         "-select_streams v:0 failed with stderr : start "s +
                         probe + ": argument 3 contains a NUL byte\n");
}

TEST(SignalsE2E, NulInTheFrameRateIsRefusedNotCut) {
  TempDir dir;
  using namespace std::string_literals;
  const std::string probe =
      dir.write("probe",
                "#!/bin/bash\n"
                "for a; do [ \"$a\" = stream=r_frame_rate ] && { printf '30/1\\0junk\\n'; "
                "exit 0; }; done\nexec '" +
                    FakeTools::ffprobe() + "' \"$@\"\n",
                true);
  FakeTools fakes;
  const auto rate = testing::runVirove(withTools(probe, FakeTools::ffmpeg()), fakes.env);
  EXPECT_EQ(rate.exitStatus, 1) << rate.err;
  EXPECT_TRUE(fakes.ffmpegCalls().empty()) << "the encoder ran with a cut filter";
  EXPECT_NE(rate.out.find(": argument 10 contains a NUL byte\n"), std::string::npos) << rate.out;
  const auto messages = logMessages(rate.err);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u);
}

// virove started without waiting for it, leading a process group of its own
// (as a shell job does) and with standard error going to a file.
class StartedVirove {
 public:
  StartedVirove(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const std::string& errFile) {
    std::vector<std::string> argv{testing::kViroveBin};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env(extraEnv);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      env.emplace_back(*entry);
    }
    pid_ = testing::startInBackground(argv, std::move(env), errFile,
                                      {.discardStdout = true, .ownProcessGroup = true});
  }
  StartedVirove(const StartedVirove&) = delete;
  StartedVirove& operator=(const StartedVirove&) = delete;
  ~StartedVirove() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::kill(pid_, SIGCONT);
      wait();
    }
  }

  pid_t pid() const { return pid_; }

  // Waits for virove to end; its exit status, or -1 when a signal ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// The state letter of a process in /proc ("S", "T", "Z"), empty when it is
// gone.
std::string processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return "";
  }
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? "" : line.substr(close + 2, 1);
}

// Waits up to 20 seconds for `done`; whether it came true.
template <typename Condition>
bool waitFor(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// An ffmpeg that writes a partial file at its output, its pid to `pidFile`,
// and then encodes until it is stopped; asked to stop, it takes
// `stopSeconds` to do so.
std::string slowStoppingFfmpeg(const TempDir& dir, const std::string& pidFile, int stopSeconds) {
  return dir.write("ffmpeg",
                   "#!/bin/bash\n"
                   "for last; do :; done\n"
                   "case \" $* \" in *\" -encoders \"*) exit 0 ;; esac\n"
                   "printf partial > \"$last\"\n"
                   "trap 'sleep " +
                       std::to_string(stopSeconds) +
                       "; exit 255' INT TERM HUP QUIT\n"
                       "printf '%s' $$ > '" +
                       pidFile + ".tmp' && mv '" + pidFile + ".tmp' '" + pidFile +
                       "'\n"
                       "while :; do sleep 0.05 & wait $!; done\n",
                   true);
}

TEST(SignalsE2E, ASignalOnceOrTwiceLeavesTheDriverTimeToCleanUp) {
  // virove runs virove-ffmpeg, which runs an ffmpeg that needs 5 s to stop:
  // the driver gives it its grace, kills it, removes its scratch folder and
  // ends; virove waits for all of that, however often the signal comes.
  const struct {
    int signal;
    int times;
  } cases[] = {{SIGTERM, 1}, {SIGTERM, 2}, {SIGINT, 2}, {SIGHUP, 3}, {SIGQUIT, 2}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.signal) + " x" + std::to_string(c.times);
    TempDir dir;
    const std::string pidFile = dir.file("ffmpeg.pid");
    const std::string ffmpeg = slowStoppingFfmpeg(dir, pidFile, 5);
    FakeTools fakes;
    std::vector<std::string> args{"-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg", testing::kAdapter,
                                  "-input",       "/clips/a.mov",       "-target",     dir.file("out.mp4"),
                                  "-cut-from",    "0:1.000000",         "-cut-to",     "0:3.000000",
                                  "-size",        "2"};
    StartedVirove virove(args, {"VIROVE_REAL_FFMPEG=" + ffmpeg, "FAKE_CALLS_DIR=" + fakes.env["FAKE_CALLS_DIR"]},
                         dir.file("stderr"));
    ASSERT_GT(virove.pid(), 0) << name;
    ASSERT_TRUE(waitFor([&] { return testing::fileExists(pidFile); })) << testing::readFile(dir.file("stderr"));
    const pid_t encoder = std::stoi(testing::readFile(pidFile));
    ASSERT_EQ(scratchFolders(dir.path()).size(), 1u) << name;
    for (int i = 0; i < c.times; ++i) {
      ASSERT_EQ(::kill(virove.pid(), c.signal), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(virove.wait(), 128 + c.signal) << name;
    EXPECT_EQ(scratchFolders(dir.path()), std::vector<std::string>{}) << name << ": the driver left its folder";
    EXPECT_FALSE(testing::fileExists(dir.file("out.mp4"))) << name;
    const auto messages = logMessages(testing::readFile(dir.file("stderr")));
    ASSERT_FALSE(messages.empty()) << name;
    EXPECT_TRUE(messages.back().ends_with(std::string(testing::kAdapter) + " was stopped")) << messages.back();
    EXPECT_TRUE(waitFor([&] { return hasEnded(encoder); })) << name << ": the encoder outlived the run";
  }
}

TEST(SignalsE2E, CtrlZStopsTheEncodeAndFgResumesIt) {
  TempDir dir;
  const std::string pidFile = dir.file("ffmpeg.pid");
  const std::string ffmpeg = slowStoppingFfmpeg(dir, pidFile, 0);
  StartedVirove virove(withTools(FakeTools::ffprobe(), ffmpeg), {}, dir.file("stderr"));
  ASSERT_GT(virove.pid(), 0);
  ASSERT_TRUE(waitFor([&] { return testing::fileExists(pidFile); })) << testing::readFile(dir.file("stderr"));
  const pid_t encoder = std::stoi(testing::readFile(pidFile));

  // Ctrl-Z reaches virove's process group only; the encoder leads its own.
  ASSERT_EQ(::kill(-virove.pid(), SIGTSTP), 0);
  EXPECT_TRUE(waitFor([&] { return processState(encoder) == "T"; })) << processState(encoder);
  EXPECT_TRUE(waitFor([&] { return processState(virove.pid()) == "T"; })) << processState(virove.pid());
  // Still stopped a moment later: nothing continued it behind the job's back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(processState(encoder), "T");

  // fg continues virove's group, and virove the encoder.
  ASSERT_EQ(::kill(-virove.pid(), SIGCONT), 0);
  EXPECT_TRUE(waitFor([&] { return processState(encoder) != "T"; })) << processState(encoder);
  EXPECT_TRUE(waitFor([&] { return processState(virove.pid()) != "T"; }));

  ASSERT_EQ(::kill(virove.pid(), SIGTERM), 0);
  EXPECT_EQ(virove.wait(), 128 + SIGTERM) << testing::readFile(dir.file("stderr"));
  const auto messages = logMessages(testing::readFile(dir.file("stderr")));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "interrupted by SIGTERM (terminated): " + ffmpeg + " was stopped");
}

TEST(SignalsE2E, ABackgroundProcessHoldingThePipesDoesNotHoldTheRun) {
  // A wrapper script's background child keeps both pipes of the encoder
  // open long after the encoder itself has ended.
  TempDir dir;
  const std::string ffmpeg = dir.write("ffmpeg",
                                       "#!/bin/bash\nsleep 300 &\necho $! > '" + dir.file("pid") + "'\nexec '" +
                                           FakeTools::ffmpeg() + "' \"$@\"\n",
                                       true);
  FakeTools fakes;
  const auto started = std::chrono::steady_clock::now();
  const auto run = testing::runVirove(withTools(FakeTools::ffprobe(), ffmpeg), fakes.env);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "waited for the holder";
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(fakes.ffmpegCalls().size(), 1u);
  const pid_t holder = std::stoi(testing::readFile(dir.file("pid")));
  EXPECT_TRUE(waitFor([&] { return hasEnded(holder); })) << "the background process outlived the run";
  ::kill(holder, SIGKILL);
}

}  // namespace
}  // namespace virove
