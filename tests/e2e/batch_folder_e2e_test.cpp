// Batch mode into a folder: one clip per row under a name made from the row,
// failing rows logged and passed over, clips already there skipped.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "batch/batch_folder_claim.h"
#include "batch/clip_name.h"
#include "support/files.h"
#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::namesIn;

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

constexpr std::int64_t kSecond = 1'000'000'000;

// Three rows, one second of each of three inputs at 1 MB.
constexpr const char* kThreeRows =
    "/v/a.mp4,0:0.000000,0:1.000000,1\n"
    "/v/b.mp4,0:0.000000,0:1.000000,1\n"
    "/v/c.mp4,0:0.000000,0:1.000000,1\n";

bool hasMessage(const std::vector<std::string>& messages, const std::string& wanted) {
  return std::find(messages.begin(), messages.end(), wanted) != messages.end();
}

bool hasMessageStartingWith(const std::vector<std::string>& messages, const std::string& prefix) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& message) { return message.rfind(prefix, 0) == 0; });
}

std::string row(const std::string& input, const std::string& from, const std::string& to,
                const std::string& size) {
  return "\"" + input + "\"," + from + "," + to + "," + size + "\n";
}

// A virove run in the background: standard output discarded, standard error
// to `errFile`.
pid_t startVirove(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                  const std::string& errFile) {
  std::vector<std::string> argv{testing::kViroveBin};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::startInBackground(argv, testing::environmentWith(env), errFile, {.discardStdout = true});
}

// The exit status of a run started with startVirove, or 128 + the signal
// that ended it.
int waitForRun(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The clips named by "CSV row on line N made <folder>/<clip>" lines.
std::vector<std::string> madeClips(const std::vector<std::string>& messages, const std::string& folder) {
  std::vector<std::string> made;
  for (const std::string& message : messages) {
    const std::size_t at = message.find(" made " + folder + "/");
    if (message.rfind("CSV row on line ", 0) == 0 && at != std::string::npos) {
      made.push_back(message.substr(at + 7 + folder.size()));
    }
  }
  return made;
}

TEST(BatchFolderE2E, RealClipsOnePerRowPastFailingRowsThenResumed) {
  TempDir dir;
  const std::string plain = dir.file("plain.mp4");
  const std::string odd = dir.file("-odd name, \"quoted\" ünï.mp4");
  for (const std::string& video : {plain, odd}) {
    testing::makeVideo(video, 2, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                       "testsrc2=size=160x120:rate=10");
  }
  const std::string out = dir.file("clips");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  std::string oddCsv = odd;
  oddCsv.replace(oddCsv.find("\"quoted\""), 8, "\"\"quoted\"\"");
  const std::string list = dir.write(
      "list.csv", "input,cut-from,cut-to,size\n" + row(plain, "0:0.000000", "0:1.000000", "0.05") +
                      row(dir.file("missing.mp4"), "0:0.000000", "0:1.000000", "0.05") +
                      row(oddCsv, "0:0.500000", "0:1.500000", "0.05") +
                      row(plain, "0:0.000000", "0:1.000000", "much"));
  const std::vector<std::string> args{"-batch",       "-input",      list, "-target", out, "-bin-ffprobe",
                                      "ffprobe",      "-bin-ffmpeg", testing::kAdapter};

  const auto first = testing::runVirove(args);
  EXPECT_EQ(first.exitStatus, 1) << first.err;
  const std::string plainName = clipFileName({plain, 0, kSecond, 0.05});
  const std::string oddName = clipFileName({odd, kSecond / 2, 3 * kSecond / 2, 0.05});
  EXPECT_EQ(plainName.rfind("plain_00h00m00.000000-00h00m01.000000_0.05MB_", 0), 0u) << plainName;
  EXPECT_EQ(oddName.rfind("odd_name_quoted_ünï_00h00m00.500000-00h00m01.500000_0.05MB_", 0), 0u) << oddName;
  EXPECT_EQ(namesIn(out), (std::set<std::string>{plainName, oddName}));
  for (const std::string& name : {plainName, oddName}) {
    const auto info = testing::probeMedia(out + "/" + name);
    ASSERT_TRUE(info.readable) << name;
    EXPECT_EQ(info.streamTypes, std::vector<std::string>{"video"});
    EXPECT_NEAR(info.duration, 1.0, 0.1 + 1e-6) << name;
  }
  const auto messages = logMessages(first.err);
  EXPECT_TRUE(hasMessage(messages, "CSV line 1 read as the header"));
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 2 made " + out + "/" + plainName));
  EXPECT_TRUE(hasMessageStartingWith(
      messages, "CSV row on line 3 ('" + dir.file("missing.mp4") + "') failed: " + dir.file("missing.mp4") +
                    " does not exist"));
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 4 made " + out + "/" + oddName));
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 5 ('" + plain + "') failed: parse target size (much) failed"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "batch into " + out + ": 2 made, 0 skipped, 2 failed");
  EXPECT_NE(first.err.find(" level=error msg=\"batch into "), std::string::npos) << "failures make it an error";

  // The same list again: the clips are there, nothing is encoded, the
  // failing rows still fail.
  struct stat before {};
  ASSERT_EQ(::stat((out + "/" + plainName).c_str(), &before), 0);
  const auto again = testing::runVirove(args);
  EXPECT_EQ(again.exitStatus, 1);
  const auto againMessages = logMessages(again.err);
  EXPECT_TRUE(
      hasMessage(againMessages, "CSV row on line 2: " + out + "/" + plainName + " is already there, skipped"));
  EXPECT_TRUE(
      hasMessage(againMessages, "CSV row on line 4: " + out + "/" + oddName + " is already there, skipped"));
  EXPECT_FALSE(hasMessageStartingWith(againMessages, "FFmpeg args will be used: "));
  EXPECT_EQ(againMessages.back(), "batch into " + out + ": 0 made, 2 skipped, 2 failed");
  struct stat after {};
  ASSERT_EQ(::stat((out + "/" + plainName).c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(namesIn(out).size(), 2u);

  // Only the good rows, given a trailing slash on the folder: all done, exit 0.
  const std::string good = dir.write("good.csv", row(plain, "0:0.000000", "0:1.000000", "0.05") +
                                                     row(oddCsv, "0:0.500000", "0:1.500000", "5e-2"));
  const auto done = testing::runVirove({"-batch", "-input", good, "-target", out + "/", "-bin-ffprobe", "ffprobe",
                                        "-bin-ffmpeg", testing::kAdapter});
  EXPECT_EQ(done.exitStatus, 0) << done.err;
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(logMessages(done.err).back(), "batch into " + out + "/: 0 made, 2 skipped, 0 failed");
}

TEST(BatchFolderE2E, RowsSharingAFileNameGetTheirOwnClipsAndRepeatedRowsOneClip) {
  TempDir dir;
  const std::string list = dir.write("list.csv",
                                     "/cam1/front.mp4,0:0.000000,0:1.000000,1\n"
                                     "/cam2/front.mp4,0:0.000000,0:1.000000,1\n"
                                     "/cam1/front.mp4,0:0.000000,0:1.000000,1\n"
                                     "/cam1/front.mp4,00:00.000000,0:1.000000,1.0\n"
                                     "/cam1/front.mp4,0:0.000000,0:1.000000,2\n");
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  const auto run = fakes.run({"-batch", "-input", list, "-target", dir.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::set<std::string> expected{
      clipFileName({"/cam1/front.mp4", 0, kSecond, 1}),
      clipFileName({"/cam2/front.mp4", 0, kSecond, 1}),
      clipFileName({"/cam1/front.mp4", 0, kSecond, 2}),
  };
  EXPECT_EQ(expected.size(), 3u);
  std::set<std::string> made = namesIn(dir.path());
  made.erase("list.csv");
  EXPECT_EQ(made, expected);
  const auto calls = fakes.ffmpegCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].back(),
            dir.path() + "/" + partialClipFileName(clipFileName({"/cam1/front.mp4", 0, kSecond, 1})));
  const auto messages = logMessages(run.err);
  EXPECT_TRUE(hasMessageStartingWith(messages, "CSV row on line 3: "));
  EXPECT_TRUE(hasMessageStartingWith(messages, "CSV row on line 4: "));
  EXPECT_EQ(messages.back(), "batch into " + dir.path() + ": 3 made, 2 skipped, 0 failed");
}

TEST(BatchFolderE2E, AFailedEncoderRunLeavesNoClipAndLaterRowsAreMade) {
  TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const std::string list = dir.write("list.csv", kThreeRows);
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "partial";
  fakes.env["FAKE_FFMPEG_FAIL_ON"] = "/v/b.mp4";
  const auto run = fakes.run({"-batch", "-input", list, "-target", out});
  EXPECT_EQ(run.exitStatus, 1);
  const std::string bPartial = out + "/" + partialClipFileName(clipFileName({"/v/b.mp4", 0, kSecond, 1}));
  EXPECT_EQ(namesIn(out), (std::set<std::string>{clipFileName({"/v/a.mp4", 0, kSecond, 1}),
                                                 clipFileName({"/v/c.mp4", 0, kSecond, 1})}));
  const auto messages = logMessages(run.err);
  const auto removed = std::find(messages.begin(), messages.end(), "removed the unfinished " + bPartial);
  ASSERT_NE(removed, messages.end()) << run.err;
  ASSERT_NE(removed + 1, messages.end());
  // The row's short cause, then (off a terminal) the whole error.
  ASSERT_NE(removed + 2, messages.end());
  EXPECT_EQ(removed[1], "CSV row on line 2 ('/v/b.mp4') failed: ffmpegProcessVideo command error: fake-ffmpeg, "
                        "exit status 1");
  EXPECT_EQ(removed[2].rfind("CSV row on line 2, the whole error: ffmpegProcessVideo command error: exec failed: "
                             "running ",
                             0),
            0u)
      << removed[2];
  EXPECT_EQ(messages.back(), "batch into " + out + ": 2 made, 0 skipped, 1 failed");
  EXPECT_EQ(fakes.ffmpegCalls().size(), 3u);
  // The transcode's own failure line still reaches standard output.
  EXPECT_NE(run.out.find("command error: exec failed: running "), std::string::npos) << run.out;
}

TEST(BatchFolderE2E, TheFolderOfTheInputsKeepsItsInputs) {
  TempDir dir;
  const std::string input = dir.write("a.mp4", "the input");
  const std::string list = dir.write("list.csv", "a.mp4,0:0.000000,0:1.000000,1\n" + row(input, "0:0.000000",
                                                                                       "0:1.000000", "1"));
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  const auto run = fakes.run({"-batch", "-input", list, "-target", dir.path()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(testing::readFile(input), "the input");
  EXPECT_EQ(namesIn(dir.path()).size(), 4u);
  for (const auto& call : fakes.ffmpegCalls()) {
    EXPECT_NE(call.back(), input);
    EXPECT_NE(call.back(), dir.path() + "/a.mp4");
  }
}

TEST(BatchFolderE2E, AFolderThatVanishesFailsTheRowsLeftWithoutRunningTools) {
  TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const std::string list = dir.write("list.csv", kThreeRows);
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  fakes.env["FAKE_FFMPEG_REMOVE_DIR"] = out;
  const auto run = fakes.run({"-batch", "-input", list, "-target", out});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(fakes.calls().size(), 3u) << "two probes and one transcode, for the first row only";
  const auto messages = logMessages(run.err);
  const std::string aName = clipFileName({"/v/a.mp4", 0, kSecond, 1});
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 1 ('/v/a.mp4') failed: cannot rename " + out + "/" +
                                       partialClipFileName(aName) + " to " + out + "/" + aName +
                                       ": no such file or directory"))
      << "the clip went with the folder";
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 3 ('/v/c.mp4') failed: cannot write into target folder " +
                                       out + ": no such file or directory"));
  EXPECT_EQ(messages.back(), "batch into " + out + ": 0 made, 0 skipped, 3 failed");
}

TEST(BatchFolderE2E, AFolderWithoutWritePermissionFailsEveryRowToBeMade) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not hold for root";
  }
  TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0555), 0);
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:0.000000,0:1.000000,1\n");
  FakeTools fakes;
  const auto run = fakes.run({"-batch", "-input", list, "-target", out});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(fakes.calls().empty());
  EXPECT_TRUE(hasMessage(logMessages(run.err), "CSV row on line 1 ('/v/a.mp4') failed: cannot write into target "
                                               "folder " +
                                                   out + ": permission denied"));
}

TEST(BatchFolderE2E, BadRowsFailWithTheirReasonAndAQuotingFaultStopsBeforeAnyClip) {
  TempDir dir;
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "clip";
  const std::string rows = dir.write("rows.csv",
                                     "/v/short.mp4,0:0.000000\n"
                                     "/v/a.mp4,0:0.000000,0:1.000000,1\n"
                                     "/v/bad-time.mp4,0:0.000000,1:60.000000,1\n"
                                     "input,cut-from,cut-to,size\n");
  const auto run = fakes.run({"-batch", "-input", rows, "-target", dir.path()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(fakes.ffmpegCalls().size(), 1u);
  const auto messages = logMessages(run.err);
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 1 ('/v/short.mp4') failed: 2 field(s), 4 needed (input, "
                                   "cut-from, cut-to, size)"));
  EXPECT_TRUE(hasMessageStartingWith(messages, "CSV row on line 3 ('/v/bad-time.mp4') failed: Parse time error: "));
  EXPECT_TRUE(hasMessage(messages, "CSV row on line 4 ('input') failed: parse target size (size) failed"))
      << "a header-like row after the first is a failing row";
  EXPECT_EQ(messages.back(), "batch into " + dir.path() + ": 1 made, 0 skipped, 3 failed");

  const std::string quoting =
      dir.write("quoting.csv", "/v/a.mp4,0:1.000000,0:3.000000,2\n/v/b\"c.mp4,0:1.000000,0:2.000000,1");
  FakeTools fresh;
  const auto stopped = fresh.run({"-batch", "-input", quoting, "-target", dir.path()});
  EXPECT_EQ(stopped.exitStatus, 1);
  EXPECT_EQ(logMessages(stopped.err),
            std::vector<std::string>{"read CSV failed: parse error on line 2, column 5: bare \" in non-quoted field\n"});
  EXPECT_TRUE(fresh.calls().empty());
}

TEST(BatchFolderE2E, AFileTargetStillTakesEveryRowAndStopsAtAFailure) {
  TempDir dir;
  const std::string list = dir.write("list.csv", kThreeRows);
  const std::string existing = dir.write("existing.mp4", "old clip");
  for (const std::string& target : {existing, dir.file("new.mp4"), dir.file("no-such-folder/")}) {
    FakeTools fakes;
    fakes.env["FAKE_FFMPEG_FAIL_ON"] = "/v/b.mp4";
    const auto run = fakes.run({"-batch", "-input", list, "-target", target});
    EXPECT_EQ(run.exitStatus, 1) << target;
    const auto calls = fakes.ffmpegCalls();
    ASSERT_EQ(calls.size(), 2u) << target;
    EXPECT_EQ(calls[0].back(), target);
    EXPECT_EQ(calls[1].back(), target);
    const auto messages = logMessages(run.err);
    EXPECT_EQ(messages.back().rfind("ffmpegProcessVideo command error: exec failed: running ", 0), 0u)
        << messages.back();
    EXPECT_FALSE(hasMessageStartingWith(messages, "batch into ")) << target;
  }
}

TEST(BatchFolderE2E, TwoRunsAtOnceMakeEveryRowOnceAndNeitherDeletesAClip) {
  TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const std::string list = dir.write("list.csv", std::string(kThreeRows) + "/v/d.mp4,0:0.000000,0:1.000000,1\n");
  const std::vector<std::string> inputs{"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4"};
  // Run 1 cannot probe b.mp4; both take their time over each encode.
  FakeTools first;
  FakeTools second;
  for (FakeTools* fakes : {&first, &second}) {
    fakes->env["FAKE_FFMPEG_WRITE"] = "clip";
    fakes->env["FAKE_FFMPEG_SLEEP"] = "0.3";
  }
  first.env["FAKE_FFPROBE_FAIL_ON"] = "/v/b.mp4";
  std::vector<std::string> args{"-batch", "-input", list, "-target", out};
  std::vector<std::string> firstArgs = first.options();
  firstArgs.insert(firstArgs.end(), args.begin(), args.end());
  std::vector<std::string> secondArgs = second.options();
  secondArgs.insert(secondArgs.end(), args.begin(), args.end());
  const pid_t firstRun = startVirove(firstArgs, first.env, dir.file("first.err"));
  const pid_t secondRun = startVirove(secondArgs, second.env, dir.file("second.err"));
  ASSERT_GT(firstRun, 0);
  ASSERT_GT(secondRun, 0);
  const int firstStatus = waitForRun(firstRun);
  const int secondStatus = waitForRun(secondRun);

  const auto firstMessages = logMessages(testing::readFile(dir.file("first.err")));
  const auto secondMessages = logMessages(testing::readFile(dir.file("second.err")));
  std::vector<std::string> made = madeClips(firstMessages, out);
  const std::vector<std::string> secondMade = madeClips(secondMessages, out);
  made.insert(made.end(), secondMade.begin(), secondMade.end());
  std::vector<std::string> encoded;
  for (const auto& call : first.ffmpegCalls()) {
    encoded.push_back(call.back());
  }
  for (const auto& call : second.ffmpegCalls()) {
    encoded.push_back(call.back());
  }
  const std::set<std::string> distinctEncodes(encoded.begin(), encoded.end());
  EXPECT_EQ(distinctEncodes.size(), encoded.size()) << "no row is encoded twice";
  EXPECT_EQ(encoded.size(), made.size()) << "every encode made its clip";
  const std::set<std::string> present = namesIn(out);
  EXPECT_EQ(present, std::set<std::string>(made.begin(), made.end()))
      << "every clip made is still there, and nothing else is";

  // b.mp4 is made by run 2 unless run 1 held its claim when run 2 got there;
  // the other rows are made once whatever the order.
  const std::string bName = clipFileName({"/v/b.mp4", 0, kSecond, 1});
  for (const std::string& input : inputs) {
    const std::string name = clipFileName({input, 0, kSecond, 1});
    EXPECT_TRUE(name == bName || present.count(name) == 1) << input;
  }
  EXPECT_EQ(secondStatus, 0) << testing::readFile(dir.file("second.err"));
  const bool firstFailedB =
      hasMessageStartingWith(firstMessages, "CSV row on line 2 ('/v/b.mp4') failed: ");
  EXPECT_EQ(firstStatus, firstFailedB ? 1 : 0) << testing::readFile(dir.file("first.err"));

  // A third run makes what is missing, and only that.
  FakeTools third;
  third.env["FAKE_FFMPEG_WRITE"] = "clip";
  const auto finish = third.run(args);
  EXPECT_EQ(finish.exitStatus, 0) << finish.err;
  EXPECT_EQ(third.ffmpegCalls().size(), present.count(bName) == 1 ? 0u : 1u);
  std::set<std::string> all;
  for (const std::string& input : inputs) {
    all.insert(clipFileName({input, 0, kSecond, 1}));
  }
  EXPECT_EQ(namesIn(out), all);
}

TEST(BatchFolderE2E, ARunStoppedMidEncodeLeavesNoClipAndAKilledRunsClaimIsTakenOver) {
  TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:0.000000,0:1.000000,1\n");
  const std::string name = clipFileName({"/v/a.mp4", 0, kSecond, 1});
  const std::string clip = out + "/" + name;
  const std::string partial = out + "/" + partialClipFileName(name);
  const std::string claim = out + "/" + clipClaimFileName(name);
  // SIGQUIT (Ctrl-\) ends a run as SIGTERM does.
  for (const int signal : {SIGTERM, SIGQUIT, SIGKILL}) {
    SCOPED_TRACE(signal);
    const std::string pidFile = dir.file("ffmpeg.pid");
    ::unlink(pidFile.c_str());
    const pid_t run = startVirove({"-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg",
                                   testing::fakePath("slow-ffmpeg"), "-batch", "-input", list, "-target", out},
                                  {{"FAKE_PID_FILE", pidFile}}, dir.file("slow.err"));
    ASSERT_GT(run, 0);
    ASSERT_TRUE(waitUntil([&] { return testing::fileExists(pidFile); })) << testing::readFile(dir.file("slow.err"));
    const pid_t ffmpeg = std::stoi(testing::readFile(pidFile));

    // Mid-encode: the clip name holds nothing; the run's claim names it.
    EXPECT_EQ(testing::readFile(partial), "partial");
    EXPECT_FALSE(testing::fileExists(clip));
    EXPECT_EQ(testing::readFile(claim), hostName() + " " + std::to_string(run) + "\n");

    // Another run meanwhile leaves the row to it, and that is no failure.
    FakeTools other;
    other.env["FAKE_FFMPEG_WRITE"] = "clip";
    const auto meanwhile = other.run({"-batch", "-input", list, "-target", out});
    EXPECT_EQ(meanwhile.exitStatus, 0) << meanwhile.err;
    EXPECT_TRUE(other.calls().empty());
    const auto messages = logMessages(meanwhile.err);
    EXPECT_TRUE(hasMessage(messages, "CSV row on line 1: " + clip + " is claimed elsewhere (" + hostName() +
                                         " " + std::to_string(run) + " holds " + claim + "), skipped"));
    EXPECT_EQ(messages.back(), "batch into " + out + ": 0 made, 0 skipped, 0 failed, 1 claimed elsewhere");

    ASSERT_EQ(::kill(run, signal), 0);
    EXPECT_EQ(waitForRun(run), 128 + signal);
    EXPECT_TRUE(waitUntil([&] { return ::kill(ffmpeg, 0) != 0; })) << "the encoder ends with the run";
    if (signal != SIGKILL) {
      EXPECT_EQ(namesIn(out), std::set<std::string>{}) << "a stopped run removes its partial clip and claim";
      continue;
    }
    EXPECT_EQ(namesIn(out), (std::set<std::string>{partialClipFileName(name), clipClaimFileName(name)}))
        << "SIGKILL leaves no time to clean up";
    FakeTools next;
    next.env["FAKE_FFMPEG_WRITE"] = "clip";
    const auto resumed = next.run({"-batch", "-input", list, "-target", out});
    EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
    const auto resumedMessages = logMessages(resumed.err);
    EXPECT_TRUE(hasMessage(resumedMessages, "CSV row on line 1: took over " + claim + ", left by " +
                                                hostName() + " " + std::to_string(run) + " which has ended"));
    EXPECT_TRUE(hasMessage(resumedMessages, "removed the unfinished " + partial));
    EXPECT_EQ(resumedMessages.back(), "batch into " + out + ": 1 made, 0 skipped, 0 failed");
    EXPECT_EQ(namesIn(out), std::set<std::string>{name});
    EXPECT_EQ(testing::readFile(clip), "clip");
  }
}

TEST(BatchFolderE2E, CtrlBackslashThroughTheDriverLeavesNoClaimAndNoDriverFolder) {
  // SIGQUIT (Ctrl-\\) mid-encode, with virove-ffmpeg as the encoder: virove
  // passes it to the driver, the driver to ffmpeg; each cleans up and ends.
  TempDir dir;
  const std::string out = dir.file("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  const std::string list = dir.write("list.csv", "/v/a.mp4,0:0.000000,0:1.000000,1\n");
  const std::string pidFile = dir.file("ffmpeg.pid");
  const pid_t run =
      startVirove({"-bin-ffprobe", FakeTools::ffprobe(), "-bin-ffmpeg", testing::kAdapter, "-batch", "-input",
                   list, "-target", out},
                  {{"FAKE_PID_FILE", pidFile}, {"VIROVE_REAL_FFMPEG", testing::fakePath("slow-ffmpeg")}},
                  dir.file("stderr"));
  ASSERT_GT(run, 0);
  ASSERT_TRUE(waitUntil([&] { return testing::fileExists(pidFile); }))
      << testing::readFile(dir.file("stderr"));
  const pid_t ffmpeg = std::stoi(testing::readFile(pidFile));
  const std::string name = clipFileName({"/v/a.mp4", 0, kSecond, 1});
  EXPECT_TRUE(testing::fileExists(out + "/" + clipClaimFileName(name)));
  EXPECT_EQ(testing::scratchFolders(out).size(), 1u) << "the driver encodes in a folder of its own";

  ASSERT_EQ(::kill(run, SIGQUIT), 0);
  EXPECT_EQ(waitForRun(run), 128 + SIGQUIT) << testing::readFile(dir.file("stderr"));
  EXPECT_TRUE(waitUntil([&] { return ::kill(ffmpeg, 0) != 0; })) << "the encoder ends with the run";
  EXPECT_EQ(namesIn(out), std::set<std::string>{}) << "no claim, partial clip or driver folder is left";
  const auto messages = logMessages(testing::readFile(dir.file("stderr")));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "interrupted by SIGQUIT (quit): " + std::string(testing::kAdapter) + " was stopped");
}

TEST(BatchFolderE2E, RealClipsFromTwoRunsAtOnceOneWithPlainFfmpeg) {
  TempDir dir;
  const std::string video = dir.file("in.mp4");
  testing::makeVideo(video, 3, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                     "testsrc2=size=160x120:rate=10");
  // Plain ffmpeg, given the encoder this host has instead of the one virove
  // names: the output format comes from the name virove writes to.
  const std::string plain = dir.write("plain-ffmpeg",
                                      "#!/bin/bash\nargs=()\nwhile [ \"$#\" -gt 0 ]; do\n"
                                      "  case \"$1\" in\n"
                                      "    h264_videotoolbox) args+=(libx264) ;;\n"
                                      "    -allow_sw) shift ;;\n"
                                      "    *) args+=(\"$1\") ;;\n"
                                      "  esac\n  shift\ndone\nexec ffmpeg -nostdin \"${args[@]}\"\n",
                                      true);
  const std::string out = dir.file("clips");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  std::string rows;
  std::set<std::string> names;
  for (int start = 0; start < 2; ++start) {
    for (const char* size : {"0.04", "0.05"}) {
      const std::string from = "0:" + std::to_string(start) + ".000000";
      const std::string to = "0:" + std::to_string(start + 1) + ".000000";
      rows += row(video, from, to, size);
      names.insert(clipFileName({video, start * kSecond, (start + 1) * kSecond, std::stod(size)}));
    }
  }
  const std::string list = dir.write("list.csv", rows);
  std::vector<pid_t> runs;
  for (const std::string& ffmpeg : {plain, std::string(testing::kAdapter)}) {
    runs.push_back(startVirove({"-bin-ffprobe", "ffprobe", "-bin-ffmpeg", ffmpeg, "-batch", "-input", list,
                                "-target", out},
                               {}, dir.file(std::to_string(runs.size()) + ".err")));
    ASSERT_GT(runs.back(), 0);
  }
  std::vector<std::string> made;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const int status = waitForRun(runs[i]);
    const std::string err = testing::readFile(dir.file(std::to_string(i) + ".err"));
    EXPECT_EQ(status, 0) << err;
    const auto runMade = madeClips(logMessages(err), out);
    made.insert(made.end(), runMade.begin(), runMade.end());
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, std::vector<std::string>(names.begin(), names.end())) << "each row made once";
  EXPECT_EQ(namesIn(out), names);
  for (const std::string& name : names) {
    const auto info = testing::probeMedia(out + "/" + name);
    ASSERT_TRUE(info.readable) << name;
    EXPECT_EQ(info.videoCodec, "h264") << name;
    EXPECT_NEAR(info.duration, 1.0, 0.1 + 1e-6) << name;
  }
}

}  // namespace
}  // namespace virove
