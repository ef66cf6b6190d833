// Batch mode into a folder: one clip per row under a name made from the row,
// failing rows logged and passed over, clips already there skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "cli/clip_name.h"
#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

constexpr std::int64_t kSecond = 1'000'000'000;

// Three rows, one second of each of three inputs at 1 MB.
constexpr const char* kThreeRows =
    "/v/a.mp4,0:0.000000,0:1.000000,1\n"
    "/v/b.mp4,0:0.000000,0:1.000000,1\n"
    "/v/c.mp4,0:0.000000,0:1.000000,1\n";

std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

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
  EXPECT_EQ(filesIn(out), (std::set<std::string>{plainName, oddName}));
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
      messages, "CSV row on line 3 ('" + dir.file("missing.mp4") + "') failed: ff command failed: "));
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
  EXPECT_EQ(filesIn(out).size(), 2u);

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
  std::set<std::string> made = filesIn(dir.path());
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
  EXPECT_EQ(filesIn(out), (std::set<std::string>{clipFileName({"/v/a.mp4", 0, kSecond, 1}),
                                                 clipFileName({"/v/c.mp4", 0, kSecond, 1})}));
  const auto messages = logMessages(run.err);
  const auto removed = std::find(messages.begin(), messages.end(), "removed the unfinished " + bPartial);
  ASSERT_NE(removed, messages.end()) << run.err;
  ASSERT_NE(removed + 1, messages.end());
  EXPECT_EQ(removed[1].rfind("CSV row on line 2 ('/v/b.mp4') failed: ffmpegProcessVideo command error: exec "
                             "failed: running ",
                             0),
            0u)
      << removed[1];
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
  EXPECT_EQ(filesIn(dir.path()).size(), 4u);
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

}  // namespace
}  // namespace virove
