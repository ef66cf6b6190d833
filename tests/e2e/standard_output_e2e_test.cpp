// Standard output that goes away (a pipe whose reader has ended, as in
// `virove ... | head -n 1`): the write fails, and the run ends with its error
// line and exit status 1 after cleaning up, instead of dying of SIGPIPE with
// a batch row's claim left behind. The tools started still get SIGPIPE at its
// default.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "batch/clip_name.h"
#include "test_support/fake_tools.h"
#include "test_support/process.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

constexpr const char* kBrokenPipe = "write to standard output failed: broken pipe";

// A pipe whose ends are closed with the object; close-on-exec, so that only
// the program given the write end holds it.
class Pipe {
 public:
  Pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  void closeRead() { closeFd(read_); }
  void closeWrite() { closeFd(write_); }

  // What arrives up to and including the first line end (or the end).
  std::string readLine() const {
    std::string line;
    char c = 0;
    while (::read(read_, &c, 1) == 1) {
      line += c;
      if (c == '\n') {
        break;
      }
    }
    return line;
  }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  int read_ = -1;
  int write_ = -1;
};

// Starts `argv` with standard output into `out`'s write end (which this
// process then closes) and standard error into `errFile`.
pid_t startWritingInto(Pipe& out, const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, const std::string& errFile) {
  const pid_t pid =
      testing::startInBackground(argv, testing::environmentWith(env), errFile, {.stdoutFd = out.writeEnd()});
  out.closeWrite();
  return pid;
}

// The exit status, or 128 + the signal that ended the program.
int exitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An ffprobe whose tags query (the second of a clip) waits for the file
// `go` before it answers as the fake does; the frame-rate query answers at
// once.
std::string ffprobeWaitingFor(const TempDir& dir, const std::string& go) {
  return dir.write("ffprobe",
                   "#!/bin/bash\n"
                   "case \" $* \" in *\" stream=r_frame_rate \"*) ;; *)\n"
                   "  for i in $(seq 600); do [ -e '" +
                       go +
                       "' ] && break; sleep 0.05; done ;;\n"
                       "esac\n"
                       "exec '" +
                       FakeTools::ffprobe() + "' \"$@\"\n",
                   true);
}

TEST(StandardOutputE2E, AReaderThatTakesOneLineEndsTheBatchWithStatusOneAndNoClaimLeft) {
  // `virove -batch ... | head -n 1`: the reader takes the frame-rate echo and
  // ends; the next write (the host line) fails.
  for (const bool intoFolder : {true, false}) {
    SCOPED_TRACE(intoFolder ? "into a folder" : "into one file");
    TempDir dir;
    const std::string out = intoFolder ? dir.file("clips") : dir.file("out.mp4");
    if (intoFolder) {
      ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    }
    const std::string list = dir.write("list.csv",
                                       "/v/a.mp4,0:0.000000,0:1.000000,1\n"
                                       "/v/b.mp4,0:0.000000,0:1.000000,1\n");
    const std::string go = dir.file("go");
    FakeTools fakes;
    fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
    Pipe stdoutPipe;
    const pid_t run =
        startWritingInto(stdoutPipe,
                         {testing::kViroveBin, "-bin-ffprobe", ffprobeWaitingFor(dir, go), "-bin-ffmpeg",
                          FakeTools::ffmpeg(), "-batch", "-input", list, "-target", out},
                         fakes.env, dir.file("stderr"));
    ASSERT_GT(run, 0);
    EXPECT_EQ(stdoutPipe.readLine(), "Dump frameRate result: 30/1\n");
    const std::string name = clipFileName({"/v/a.mp4", 0, 1'000'000'000, 1});
    if (intoFolder) {
      // The row is claimed while its probes run.
      EXPECT_TRUE(testing::fileExists(out + "/" + clipClaimFileName(name)));
    }
    stdoutPipe.closeRead();
    dir.write("go", "");
    EXPECT_EQ(exitStatusOf(run), 1);
    const auto messages = logMessages(testing::readFile(dir.file("stderr")));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), kBrokenPipe);
    EXPECT_TRUE(fakes.ffmpegCalls().empty()) << "an encode ran after standard output was gone";
    if (intoFolder) {
      EXPECT_EQ(testing::namesIn(out), std::set<std::string>{}) << "a claim or partial clip was left";
    } else {
      EXPECT_FALSE(testing::fileExists(out));
    }
  }
}

TEST(StandardOutputE2E, OutputGoneBeforeTheFirstWriteEndsEveryModeWithStatusOne) {
  // `virove ... | head -c 0`: the reader is gone before anything is written.
  TempDir dir;
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:0.000000,0:1.000000,1\n");
  ASSERT_EQ(::mkdir(dir.file("clips").c_str(), 0755), 0);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"detect-time", {"-detect-time", "-input", "/v/a.mp4"}},
      {"clip",
       {"-input", "/v/a.mp4", "-target", dir.file("out.mp4"), "-cut-from", "0:0.000000", "-cut-to",
        "0:1.000000", "-size", "1"}},
      {"screenshot",
       {"-screenshot", "-input", "/v/a.mp4", "-target", dir.file("still.png"), "-cut-from", "0:1.000000"}},
      {"batch into a folder", {"-batch", "-input", list, "-target", dir.file("clips")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools fakes;
    fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
    Pipe stdoutPipe;
    stdoutPipe.closeRead();
    std::vector<std::string> argv{testing::kViroveBin};
    const auto tools = fakes.options();
    argv.insert(argv.end(), tools.begin(), tools.end());
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const pid_t run = startWritingInto(stdoutPipe, argv, fakes.env, dir.file("stderr"));
    ASSERT_GT(run, 0);
    EXPECT_EQ(exitStatusOf(run), 1);
    const auto messages = logMessages(testing::readFile(dir.file("stderr")));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), kBrokenPipe);
    EXPECT_TRUE(fakes.ffmpegCalls().empty());
    EXPECT_EQ(testing::namesIn(dir.file("clips")), std::set<std::string>{});
  }
}

TEST(StandardOutputE2E, TheDriverWhoseOutputIsGoneLeavesTheTargetAndNoFolder) {
  // ffmpeg's standard output passed on by the driver into a pipe nobody reads.
  TempDir dir;
  const std::string target = dir.write("clip.mp4", "previous clip");
  Pipe stdoutPipe;
  stdoutPipe.closeRead();
  std::vector<std::string> argv{testing::kDriver};
  const auto list = testing::clipEncodeArgs({"0:0.000000", "in.mp4", "null", "100K", "1.000000", target});
  argv.insert(argv.end(), list.begin(), list.end());
  FakeTools fakes;
  std::map<std::string, std::string> env = fakes.env;
  env["VIROVE_REAL_FFMPEG"] = FakeTools::ffmpeg();
  env["VIROVE_ENCODER"] = "libx264";
  env["FAKE_FFMPEG_WRITE"] = "new clip";
  env["FAKE_FFMPEG_STDOUT"] = "output of ffmpeg\n";
  const pid_t run = startWritingInto(stdoutPipe, argv, env, dir.file("stderr"));
  ASSERT_GT(run, 0);
  EXPECT_EQ(exitStatusOf(run), 1) << testing::readFile(dir.file("stderr"));
  const auto messages = logMessages(testing::readFile(dir.file("stderr")));
  ASSERT_FALSE(messages.empty()) << testing::readFile(dir.file("stderr"));
  EXPECT_EQ(messages.back(), kBrokenPipe);
  EXPECT_EQ(testing::readFile(target), "previous clip");
  EXPECT_EQ(testing::scratchFolders(dir.path()), std::vector<std::string>{});
}

// Whether the SigIgn mask of a /proc/PID/status text has `signal` set.
bool ignores(const std::string& status, int signal) {
  const std::string field = "SigIgn:\t";
  const std::size_t at = status.find(field);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no SigIgn in " << status;
    return true;
  }
  return ((std::stoull(status.substr(at + field.size(), 16), nullptr, 16) >> (signal - 1)) & 1U) != 0;
}

TEST(StandardOutputE2E, ToolsStartWithSigpipeAtItsDefault) {
  // A tool that writes its own signal dispositions where virove shows them:
  // the frame-rate echo, and the driver's pass-through (ffmpeg in the
  // driver's place keeps the disposition the driver was started with).
  TempDir dir;
  const std::string probe =
      dir.write("ffprobe", "#!/bin/bash\ngrep SigIgn /proc/self/status\nprintf '30/1\\n'\n", true);
  const auto run = testing::runVirove({"-bin-ffprobe", probe, "-bin-ffmpeg", FakeTools::ffmpeg(), "-input",
                                       "/v/a.mp4", "-target", dir.file("out.mp4"), "-cut-from", "0:0.000000",
                                       "-cut-to", "0:1.000000", "-size", "1"});
  ASSERT_NE(run.out.find("SigIgn:"), std::string::npos) << run.out;
  EXPECT_FALSE(ignores(run.out, SIGPIPE)) << run.out;

  const std::string ffmpeg = dir.write("ffmpeg", "#!/bin/bash\ngrep SigIgn /proc/self/status\n", true);
  const auto passed = testing::runDriver({"-version"}, {{"VIROVE_REAL_FFMPEG", ffmpeg}});
  EXPECT_EQ(passed.exitStatus, 0) << passed.err;
  EXPECT_FALSE(ignores(passed.out, SIGPIPE)) << passed.out;
  const auto ignoring =
      testing::runProgram({"/usr/bin/env", "--ignore-signal=PIPE", testing::kDriver, "-version"},
                          {{"VIROVE_REAL_FFMPEG", ffmpeg}});
  EXPECT_EQ(ignoring.exitStatus, 0) << ignoring.err;
  EXPECT_TRUE(ignores(ignoring.out, SIGPIPE)) << ignoring.out;
}

}  // namespace
}  // namespace virove
