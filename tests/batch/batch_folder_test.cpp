// Batch into a folder on a fake command runner: which rows run tools, with
// which target, and what a failing encoder run leaves behind.
#include "batch/batch_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "batch/batch_folder_claim.h"
#include "batch/clip_name.h"
#include "clip/clip_offset.h"
#include "contract/row_outcome.h"
#include "process/interrupt_relay.h"
#include "support/files.h"
#include "test_support/fake_runner.h"
#include "test_support/process.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using testing::kRecordingTimeTags;


CsvRecord row(std::size_t line, std::vector<std::string> fields) { return CsvRecord{line, std::move(fields)}; }

// Answers as the fake runner does, then shows each encoder run (its
// arguments, after the fake has written its output) to `onEncoder`.
class ObservingRunner final : public CommandRunner {
 public:
  // Keeps a reference to the fake, which must outlive this runner. Calls are still recorded in the
  // fake, so tests can check both.
  ObservingRunner(Fake& fake, std::function<void(const std::vector<std::string>&)> onEncoder)
      : fake_(fake), onEncoder_(std::move(onEncoder)) {}

  using CommandRunner::run;
  Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) override {
    // The fake answers first, so that `onEncoder` sees the files the encoder run left. Probe runs
    // pass through without being shown.
    Expected<std::string> result = fake_.run(args, onStderr);
    if (args.at(0) == "/opt/ff/ffmpeg") {
      onEncoder_(args);
    }
    return result;
  }

 private:
  Fake& fake_;
  std::function<void(const std::vector<std::string>&)> onEncoder_;
};

// The exact content of a claim file: host, space, pid, line end. Tests both plant such lines and
// compare against them.
std::string ownerLine(const std::string& host, pid_t pid) { return host + " " + std::to_string(pid) + "\n"; }

bool exists(const std::string& path) {
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // missing.
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

class BatchFolderTest : public ::testing::Test {
 protected:
  // Done in SetUp rather than the constructor because a failed ASSERT here keeps the test body
  // from running.
  void SetUp() override { ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0); }

  // Uses the same naming function as the batch, so tests find files by request and need not spell
  // out the hash in the name. Seconds are turned into the nanoseconds the request holds: 3 becomes
  // 3'000'000'000.
  static std::string clipName(const std::string& input, std::int64_t fromSeconds, std::int64_t toSeconds,
                              double size) {
    return clipFileName({input, fromSeconds * 1'000'000'000, toSeconds * 1'000'000'000, size});
  }
  std::string clipPath(const std::string& input, std::int64_t fromSeconds, std::int64_t toSeconds, double size) {
    return folder + "/" + clipName(input, fromSeconds, toSeconds, size);
  }
  std::string partialPath(const std::string& input, std::int64_t fromSeconds, std::int64_t toSeconds,
                          double size) {
    return folder + "/" + partialClipFileName(clipName(input, fromSeconds, toSeconds, size));
  }
  // Partial and claim names are both derived from the clip name, so two rows with the same clip
  // name also compete for the same claim.
  std::string claimPath(const std::string& input, std::int64_t fromSeconds, std::int64_t toSeconds, double size) {
    return folder + "/" + clipClaimFileName(clipName(input, fromSeconds, toSeconds, size));
  }

  // The names in the folder.
  std::set<std::string> folderNames() const {
    // Holds whatever is in the folder, partial clips and claims included, so comparing the whole
    // set also proves that nothing was left behind. A set makes the order of the directory listing
    // irrelevant.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The order of these members matters: `folder` is made from `dir`, and `tools` is built from
  // `runner` and `console`, so those have to be constructed first.
  testing::TempDir dir;
  std::string folder = dir.file("clips");
  Fake runner;
  testing::RecordingConsole console;
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  // The configuration that results when no option is given.
  ClipJob job = [] {
    ClipJob defaults;
    defaults.config = parseConfig(Options{});
    return defaults;
  }();
};

TEST_F(BatchFolderTest, MakesMissingClipsSkipsPresentOnesAndGoesOnPastFailures) {
  const std::string made = clipPath("/v/a.mp4", 1, 3, 2);
  const std::string present = clipPath("/v/b.mp4", 0, 2, 1);
  std::ofstream(present) << "earlier clip";
  const std::string broken = clipPath("/v/c.mp4", 2, 6, 1);
  const std::vector<CsvRecord> records{
      row(1, {"input", "from", "to", "size"}),
      row(2, {"/v/a.mp4", "0:1.000000", "0:3.000000", "2"}),
      row(3, {"/v/b.mp4", "0:0.000000", "0:2.000000", "1"}),
      row(4, {"/v/c.mp4", "0:2.000000", "0:6.000000", "1"}),
      row(5, {"/v/d.mp4", "0:2.000000", "nonsense", "1"}),
      row(6, {"/v/a.mp4", "0:1.000000", "0:3.000000", "2"}),
  };
  // A row that reaches the encoder uses up three answers: two probes, then the encoder run, which
  // leaves the given text in its target. Rows 2 and 4 are the only ones to get that far, so six
  // answers are enough.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
  // Row 4's encoder fails after writing part of its clip.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails("exec failed: exit status 1").leaving("part"));

  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, job);

  EXPECT_EQ(counts.made, 1u);
  EXPECT_EQ(counts.skipped, 2u) << "row 3's clip was there; row 6 repeats row 2";
  EXPECT_EQ(counts.failed, 2u) << "row 4's encoder failed; row 5's offset does not parse";
  // The header, the skipped rows and the unreadable row run no tool.
  ASSERT_EQ(runner.calls.size(), 6u);
  // Row 2 made calls 0 to 2 and row 4 calls 3 to 5, the encoder last in each group. The input is
  // argument 4 of the encoder and the target its last one.
  EXPECT_EQ(runner.calls[2][0], "/opt/ff/ffmpeg");
  EXPECT_EQ(runner.calls[2][4], "/v/a.mp4");
  EXPECT_EQ(runner.calls[2].back(), partialPath("/v/a.mp4", 1, 3, 2)) << "written under its partial name";
  EXPECT_EQ(runner.calls[5][4], "/v/c.mp4");
  EXPECT_EQ(runner.calls[5].back(), partialPath("/v/c.mp4", 2, 6, 1));
  EXPECT_EQ(testing::readFile(made), "clip") << "renamed to the clip name";
  EXPECT_FALSE(exists(broken));
  EXPECT_EQ(testing::readFile(present), "earlier clip");
  // What the failed run wrote is gone, and so are the claims.
  EXPECT_EQ(folderNames(), (std::set<std::string>{clipName("/v/a.mp4", 1, 3, 2), clipName("/v/b.mp4", 0, 2, 1)}));
}

// Asked for through VIROVE_BATCH_OUTCOMES, each row's record says what
// became of it: the clip with its bytes and asked length, or the cause.
TEST_F(BatchFolderTest, EachRowsOutcomeGoesToTheDescriptorTheCallerNamed) {
  const std::string present = clipPath("/v/b.mp4", 0, 2, 1);
  std::ofstream(present) << "earlier clip";
  const std::string claimed = claimPath("/v/e.mp4", 0, 1, 1);
  // Another host's claim cannot be judged from here, so row 6 is certain to be reported as
  // claimed.
  std::ofstream(claimed) << ownerLine("another-host", 4242);
  const std::vector<CsvRecord> records{
      row(1, {"input", "from", "to", "size"}),
      row(2, {"/v/a.mp4", "0:1.000000", "0:3.000000", "2"}),
      row(3, {"/v/b.mp4", "0:0.000000", "0:2.000000", "1"}),
      row(4, {"/v/c.mp4", "0:2.000000", "0:6.000000", "1"}),
      row(5, {"/v/d.mp4", "0:2.000000", "nonsense", "1"}),
      row(6, {"/v/e.mp4", "0:0.000000", "0:1.000000", "1"}),
  };
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("a clip"));
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::fails("exec failed: exit status 1"));
  const std::string path = dir.file("records");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Descriptors 0 to 2 are the standard streams; the records must go to one of their own.
  ASSERT_GE(fd, 3);
  ::setenv(kRowOutcomesVariable, std::to_string(fd).c_str(), 1);
  // The variable is set just for this call. Left set, it would send later batches of this process
  // to a descriptor number that is closed or reused.
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, job);
  ::unsetenv(kRowOutcomesVariable);
  // Closing succeeds only if the batch left the caller's descriptor open.
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(counts.made, 1u);

  std::vector<RowOutcomeRecord> sent;
  std::istringstream lines(testing::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    const std::optional<RowOutcomeRecord> record = parseRowOutcome(line);
    ASSERT_TRUE(record) << line;
    sent.push_back(*record);
  }
  // One record for each row in list order, the header included, whether or not the row ran a tool.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], (RowOutcomeRecord{1, RowOutcomeKind::Header, "", std::nullopt, std::nullopt, ""}));
  // The size is that of "a clip", 6 bytes, and the length is 3 s - 1 s in microseconds.
  EXPECT_EQ(sent[1], (RowOutcomeRecord{2, RowOutcomeKind::Made, clipPath("/v/a.mp4", 1, 3, 2), 6, 2'000'000, ""}));
  // A skipped row reports the clip it found: "earlier clip" has 12 bytes. The length is again the
  // one asked for.
  EXPECT_EQ(sent[2], (RowOutcomeRecord{3, RowOutcomeKind::Skipped, present, 12, 2'000'000, ""}));
  // The offsets were readable, so the clip's path is known although no clip came of it. Only part
  // of the cause is compared, as it wraps the encoder's own message.
  EXPECT_EQ(sent[3].outcome, RowOutcomeKind::Failed);
  EXPECT_EQ(sent[3].clip, clipPath("/v/c.mp4", 2, 6, 1));
  EXPECT_EQ(sent[3].size, std::nullopt);
  EXPECT_NE(sent[3].cause.find("exit status 1"), std::string::npos) << sent[3].cause;
  // Without a readable end there is no clip name, so the path stays empty and the cause is the
  // parser's message.
  EXPECT_EQ(sent[4], (RowOutcomeRecord{5, RowOutcomeKind::Failed, "", std::nullopt, std::nullopt,
                                       "Parse time error: " + parseClipOffset("nonsense").error().message}));
  EXPECT_EQ(sent[5], (RowOutcomeRecord{6, RowOutcomeKind::Claimed, clipPath("/v/e.mp4", 0, 1, 1), std::nullopt,
                                       1'000'000, "another-host 4242 holds it"}));
}

// A clip is named after the position its row names, however it is written.
TEST_F(BatchFolderTest, OffsetsWrittenAnyWayNameTheSameClip) {
  // Only one clip is planted, at 90 s to 95 s. All three rows must arrive at its name to be
  // skipped, whether written as seconds, minutes or hours and with however many decimals.
  const std::string present = clipPath("/v/a.mp4", 90, 95, 1);
  std::ofstream(present) << "earlier clip";
  const std::vector<CsvRecord> records{
      row(1, {"/v/a.mp4", "90", "95", "1"}),
      row(2, {"/v/a.mp4", "1:30", "1:35.0", "1"}),
      row(3, {"/v/a.mp4", "0:01:30.000000000", "0:1:35.000000", "1"}),
  };
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, job);
  EXPECT_EQ(counts.skipped, 3u);
  EXPECT_EQ(counts.made + counts.failed, 0u);
  // No answers were queued either: a present clip is noticed before the first probe.
  EXPECT_TRUE(runner.calls.empty());
  const auto read = readFolderRow(records[1]);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->cutFrom, "1:30") << "the row keeps its text for the tools";
  EXPECT_EQ(read->fromNanoseconds, 90'000'000'000);
}

// A row may cut by the clock: its clip is named by its dates and times as
// written, and its encode cuts at the offsets they stand for.
TEST_F(BatchFolderTest, ARowOnTheClockIsNamedByItsTimesAndCutAtTheirOffsets) {
  // Row 2 mixes a clock time with an offset and row 3 ends before it begins. Both fail without
  // running a tool, so all the queued answers go to row 1.
  const std::vector<CsvRecord> records{
      row(1, {"/v/a.mp4", "2019-10-05T04:03:25Z", "2019-10-05 04:03:27.5Z", "1"}),
      row(2, {"/v/a.mp4", "2019-10-05T04:03:25Z", "0:05", "1"}),
      row(3, {"/v/a.mp4", "2019-10-05T04:03:27Z", "2019-10-05T04:03:25Z", "1"}),
  };
  // A row on the clock takes three probe answers instead of two, which makes its encoder run the
  // fourth call.
  runner.then(Fake::ok("25/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("60.000000\n"));
  runner.then(Fake::ok("").leaving("clip"));
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, job);
  EXPECT_EQ(counts.made, 1u);
  EXPECT_EQ(counts.failed, 2u);
  // The name is built from the two times as text, with h and m in place of the colons, since the
  // file name carries them as the row wrote them. The prefix check below pins that form without
  // the hash.
  const std::string name = clipFileName({"/v/a.mp4", 0, 2'500'000'000, 1, "2019-10-05T04h03m25Z",
                                         "2019-10-05T04h03m27.5Z"});
  EXPECT_EQ(name.rfind("a_2019-10-05T04h03m25Z-2019-10-05T04h03m27.5Z_1MB_", 0), 0u) << name;
  EXPECT_EQ(folderNames(), std::set<std::string>{name});
  ASSERT_EQ(runner.calls.size(), 4u);
  const std::vector<std::string>& encode = runner.calls[3];
  ASSERT_GT(encode.size(), 2u);
  EXPECT_EQ(encode[1], "-ss");
  // 04:03:25Z is cut at 0:03, so the recording starts at 04:03:22Z by its tags. The length is 27.5
  // - 25 = 2.5 s.
  EXPECT_EQ(encode[2], "0:03.000000");
  const auto length = std::find(encode.begin(), encode.end(), "-to");
  ASSERT_NE(length, encode.end());
  EXPECT_EQ(*(length + 1), "2.500000");
}

TEST_F(BatchFolderTest, AFailedProbeFailsOnlyItsRow) {
  const std::vector<CsvRecord> records{
      row(1, {"/v/gone.mp4", "0:0.000000", "0:2.000000", "1"}),
      row(2, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"}),
  };
  // The row ends at its first failed probe, so it uses one answer and the next row three, which
  // makes the four calls counted below.
  runner.then(Fake::fails("exec failed: no such file"));
  runner.then(Fake::ok("25/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, job);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.made, 1u);
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_EQ(runner.calls[3].back(), partialPath("/v/a.mp4", 0, 2, 1));
  // The failed row's claim and partial clip must be gone as well, or they would show up here.
  EXPECT_EQ(folderNames(), std::set<std::string>{clipName("/v/a.mp4", 0, 2, 1)});
}

TEST_F(BatchFolderTest, TheRowIsClaimedAndWrittenUnderItsPartialNameWhileItIsMade) {
  const std::vector<CsvRecord> records{row(1, {"/v/a.mp4", "0:1.000000", "0:3.000000", "2"})};
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
  int encodes = 0;
  ObservingRunner observing(runner, [&](const std::vector<std::string>& args) {
    // Counted because the expectations in this observer would pass unnoticed if it never ran.
    ++encodes;
    EXPECT_EQ(args.back(), partialPath("/v/a.mp4", 1, 3, 2));
    EXPECT_FALSE(exists(clipPath("/v/a.mp4", 1, 3, 2))) << "the clip name never holds a clip being made";
    // The claim is looked at while the encoder runs, the one moment at which another run could try
    // to take the same row.
    EXPECT_EQ(testing::readFile(claimPath("/v/a.mp4", 1, 3, 2)), ownerLine(hostName(), ::getpid()));
  });
  const MediaTools observed{observing, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  const FolderBatchCounts counts = runBatchIntoFolder(observed, records, folder, job);
  EXPECT_EQ(encodes, 1);
  EXPECT_EQ(counts.made, 1u);
  EXPECT_EQ(folderNames(), std::set<std::string>{clipName("/v/a.mp4", 1, 3, 2)});
  EXPECT_EQ(testing::readFile(clipPath("/v/a.mp4", 1, 3, 2)), "clip");
}

// The run makes each row's partial clip itself, new and empty, and tells the
// encoder so; a name taken by something it did not make, or an encode that
// left its partial clip empty, fails the row and makes no clip.
TEST_F(BatchFolderTest, ThePartialClipIsTheRunsOwnNewFileOrTheRowFails) {
  const std::string victim = dir.write("victim.txt", "not a clip");
  const std::string linked = partialPath("/v/a.mp4", 0, 2, 1);
  // Planted where row 1's partial clip belongs. An encoder writing through it would overwrite the
  // victim file, whose content is checked at the end.
  ASSERT_EQ(::symlink(victim.c_str(), linked.c_str()), 0);
  const std::vector<CsvRecord> records{row(1, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"}),
                                       row(2, {"/v/b.mp4", "0:0.000000", "0:2.000000", "1"}),
                                       row(3, {"/v/c.mp4", "0:0.000000", "0:2.000000", "1"})};
  // Row 2's encoder writes nothing; row 3's writes its clip.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok(""));
  // Answers are used in order, so this only fits if row 1 ran no tool and row 2 took the three
  // before.
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
  std::vector<std::string> seen;
  ObservingRunner observing(runner, [&](const std::vector<std::string>&) {
    // Read during the encoder run, since the variable is gone again once the batch returns. Null
    // is replaced because a std::string cannot be made from it.
    const char* told = std::getenv("VIROVE_FFMPEG_OWN_TARGET");
    seen.push_back(told == nullptr ? "(unset)" : told);
  });
  const MediaTools observed{observing, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  const FolderBatchCounts counts = runBatchIntoFolder(observed, records, folder, job);
  const auto messages = testing::logMessages(console.takeErr());

  EXPECT_EQ(counts.failed, 2u);
  EXPECT_EQ(counts.made, 1u);
  ASSERT_EQ(runner.calls.size(), 6u) << "no tool runs for row 1";
  // The first probe already belongs to row 2: the taken name was found before any tool ran. A
  // probe has its input at argument 3.
  EXPECT_EQ(runner.calls[0][3], "/v/b.mp4");
  EXPECT_EQ(seen, (std::vector<std::string>{partialPath("/v/b.mp4", 0, 2, 1), partialPath("/v/c.mp4", 0, 2, 1)}));
  EXPECT_EQ(std::getenv("VIROVE_FFMPEG_OWN_TARGET"), nullptr) << "told for the encoder runs only";
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "CSV row on line 1 ('/v/a.mp4') failed: " + linked +
                          " is taken by a symbolic link this run did not make; nothing is written through it"),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "CSV row on line 2 ('/v/b.mp4') failed: the encoder wrote nothing to " +
                          partialPath("/v/b.mp4", 0, 2, 1)),
            messages.end());
  EXPECT_EQ(testing::readFile(victim), "not a clip");
  // lstat looks at the link itself; stat would report the victim file and hide whether the link
  // was replaced.
  struct stat left {};
  ASSERT_EQ(::lstat(linked.c_str(), &left), 0);
  EXPECT_TRUE(S_ISLNK(left.st_mode)) << "left to whoever put it there";
  // Row 1's link stays, as the run did not make it, while row 2's empty partial clip, which it did
  // make, is removed.
  EXPECT_EQ(folderNames(), (std::set<std::string>{partialClipFileName(clipName("/v/a.mp4", 0, 2, 1)),
                                                  clipName("/v/c.mp4", 0, 2, 1)}));
}

// The encoder finds the row's partial clip made, empty and plain, before it runs.
TEST_F(BatchFolderTest, TheEncoderFindsThePartialClipMadeAndEmpty) {
  const std::vector<CsvRecord> records{row(1, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"})};
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
  const std::string partial = partialPath("/v/a.mp4", 0, 2, 1);
  struct stat made {};
  // Stays -1 if the encoder never ran, so the 0 expected later shows both that the look took place
  // and that lstat found the file.
  int looked = -1;
  // Seen before the fake writes: an observer on the runner's first encode call.
  class BeforeEncode final : public CommandRunner {
   public:
    BeforeEncode(Fake& fake, std::function<void()> look) : fake_(fake), look_(std::move(look)) {}
    using CommandRunner::run;
    Expected<std::string> run(const std::vector<std::string>& args, const OutputObserver& onStderr) override {
      if (args.at(0) == "/opt/ff/ffmpeg") {
        // Looks before forwarding, the reverse of ObservingRunner: once the fake has run, the file
        // is no longer empty.
        look_();
      }
      return fake_.run(args, onStderr);
    }

   private:
    Fake& fake_;
    std::function<void()> look_;
  } before(runner, [&] { looked = ::lstat(partial.c_str(), &made); });
  const MediaTools looking{before, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  // An uncommon mask, so that the mode shows whether it was applied: 0666 without the bits of 027
  // is 0640. The mask belongs to the whole process and is put back right after the batch.
  const mode_t mask = ::umask(027);
  const FolderBatchCounts counts = runBatchIntoFolder(looking, records, folder, job);
  ::umask(mask);
  EXPECT_EQ(counts.made, 1u);
  ASSERT_EQ(looked, 0);
  EXPECT_TRUE(S_ISREG(made.st_mode));
  EXPECT_EQ(made.st_size, 0);
  EXPECT_EQ(made.st_mode & 07777, 0640u) << "as a new clip gets it";
  EXPECT_EQ(made.st_uid, ::geteuid());
}

TEST_F(BatchFolderTest, ARowWhoseClipNameAnotherRequestTookFailsAndRepeatsOfTheFirstAreSkipped) {
  // Two inputs whose requests share the 48 bits of hash in the clip name: the
  // second may not take the first one's clip, in any list however it is read.
  const std::string first = "/v3647636/a.mp4";
  const std::string second = "/v7917200/a.mp4";
  // The test rests on this collision. If the naming ever changes, it stops here instead of passing
  // without testing anything, and a new pair of inputs is needed.
  ASSERT_EQ(clipName(first, 0, 1, 1), clipName(second, 0, 1, 1));
  const std::string text = first + ",0:0,0:1,1\n\n" + second + ",0:0,0:1,1\n" + first + ",0,1.0,1\n";
  const Expected<CsvText> list = CsvText::check(text);
  ASSERT_TRUE(list.has_value());
  const Expected<std::vector<CsvRecord>> records = readCsv(text);
  ASSERT_TRUE(records.has_value());
  // runBatchIntoFolder takes either the checked text or records read before; both ways must
  // remember which row took a name.
  for (const bool fromText : {true, false}) {
    SCOPED_TRACE(fromText ? "read from the text" : "records read before");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // A new fake for each pass, so that the calls counted below are of this pass alone.
    Fake fresh;
    fresh.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
    const MediaTools freshTools{fresh, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
    const FolderBatchCounts counts = fromText ? runBatchIntoFolder(freshTools, *list, folder, job)
                                              : runBatchIntoFolder(freshTools, *records, folder, job);
    const auto messages = testing::logMessages(console.takeErr());
    EXPECT_EQ(counts.made, 1u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.skipped, 1u) << "line 4 asks for line 1's clip again";
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "CSV row on line 3 ('" + second + "') failed: clip name " + clipName(first, 0, 1, 1) +
                            " is already taken by the row on line 1"),
              messages.end());
    ASSERT_EQ(fresh.calls.size(), 3u) << "tools run for line 1 only";
    EXPECT_EQ(fresh.calls[0][3], first);
  }
}

TEST_F(BatchFolderTest, RowsClaimedByAnotherRunAreLeftToItAndCountedApart) {
  // This pid has ended on this host but is paired with another host's name below. The claim still
  // stands, because a pid only says something about the host it came from.
  const pid_t ended = testing::endedProcess();
  struct Case {
    const char* what;
    std::string claim;
    std::string holder;  // as the log line names it
  };
  const Case cases[] = {
      {"a live run of this host", ownerLine(hostName(), ::getppid()),
       hostName() + " " + std::to_string(::getppid())},
      {"another host's run, whose process cannot be seen from here", ownerLine("another-host", ended),
       "another-host " + std::to_string(ended)},
      {"a claim naming nobody", "", "an unknown run"},
      {"a claim naming nobody", "garbage without a pid\n", "an unknown run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder; row 2's clip from the case before would otherwise be
    // skipped instead of made.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string claim = claimPath("/v/a.mp4", 0, 2, 1);
    std::ofstream(claim) << c.claim;
    const std::vector<CsvRecord> records{row(1, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"}),
                                         row(2, {"/v/b.mp4", "0:0.000000", "0:2.000000", "1"})};
    Fake fresh;
    fresh.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
    const MediaTools freshTools{fresh, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
    const FolderBatchCounts counts = runBatchIntoFolder(freshTools, records, folder, job);
    // No error comes back when rows were only left to others; the counts are logged instead, as
    // the last message.
    EXPECT_FALSE(finishBatchIntoFolder(counts, folder));
    const auto messages = testing::logMessages(console.takeErr());
    EXPECT_EQ(counts.claimedElsewhere, 1u);
    EXPECT_EQ(counts.made, 1u);
    EXPECT_EQ(counts.failed, 0u) << "not a failure: the exit status stays 0";
    ASSERT_EQ(fresh.calls.size(), 3u) << "tools run for row 2 only";
    // Row 1's claim is met before its probes, so the first tool call is already row 2's.
    EXPECT_EQ(fresh.calls[0][3], "/v/b.mp4");
    EXPECT_EQ(testing::readFile(claim), c.claim) << "the claim is left alone";
    EXPECT_FALSE(exists(clipPath("/v/a.mp4", 0, 2, 1)));
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "CSV row on line 1: " + clipPath("/v/a.mp4", 0, 2, 1) + " is claimed elsewhere (" +
                            c.holder + " holds " + claim + "), skipped"),
              messages.end());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "batch into " + folder + ": 1 made, 0 skipped, 0 failed, 1 claimed elsewhere");
  }
}

TEST_F(BatchFolderTest, TheCountLineNamesClaimedRowsOnlyWhenThereAreSome) {
  // Fills in the counts directly, so that the wording can be tested without running a batch.
  const auto counted = [](std::size_t made, std::size_t skipped, std::size_t failed, std::size_t elsewhere) {
    FolderBatchCounts counts;
    counts.made = made;
    counts.skipped = skipped;
    counts.failed = failed;
    counts.claimedElsewhere = elsewhere;
    return counts;
  };
  EXPECT_FALSE(finishBatchIntoFolder(counted(2, 1, 0, 0), "clips"));
  EXPECT_FALSE(finishBatchIntoFolder(counted(0, 0, 0, 3), "clips"));
  // With a failed row the count line comes back as the error and is not logged too, so the two
  // messages below are from the calls before it.
  const MaybeError failed = finishBatchIntoFolder(counted(0, 0, 1, 2), "clips");
  EXPECT_EQ(testing::logMessages(console.takeErr()),
            (std::vector<std::string>{"batch into clips: 2 made, 1 skipped, 0 failed",
                                      "batch into clips: 0 made, 0 skipped, 0 failed, 3 claimed elsewhere"}));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "batch into clips: 0 made, 0 skipped, 1 failed, 2 claimed elsewhere");
}

TEST_F(BatchFolderTest, AClaimLeftByAnEndedRunOfThisHostIsTakenOver) {
  const std::string claim = claimPath("/v/a.mp4", 0, 2, 1);
  const std::string partial = partialPath("/v/a.mp4", 0, 2, 1);
  const pid_t ended = testing::endedProcess();
  for (const pid_t owner : {ended, ::getpid()}) {  // this run's own pid: an earlier process's claim
    SCOPED_TRACE(owner);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::ofstream(claim) << ownerLine(hostName(), owner);
    // Planted next to the claim. The run makes its partial clip as a new file of its own, so what
    // the ended run left has to be removed first.
    std::ofstream(partial) << "what the ended run wrote";
    const std::vector<CsvRecord> records{row(7, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"})};
    Fake fresh;
    fresh.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("clip"));
    ObservingRunner observing(fresh, [&](const std::vector<std::string>&) {
      // By the time the encoder runs, the claim must name this run and no longer the one that
      // ended. When the planted pid was already this process's, the line reads the same and only
      // the takeover message tells them apart.
      EXPECT_EQ(testing::readFile(claim), ownerLine(hostName(), ::getpid()));
    });
    const MediaTools freshTools{observing, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
    const FolderBatchCounts counts = runBatchIntoFolder(freshTools, records, folder, job);
    const auto messages = testing::logMessages(console.takeErr());
    EXPECT_EQ(counts.made, 1u);
    EXPECT_EQ(counts.claimedElsewhere, 0u);
    const auto tookOver = std::find(messages.begin(), messages.end(),
                                    "CSV row on line 7: took over " + claim + ", left by " + hostName() +
                                        " " + std::to_string(owner) + " which has ended");
    // Both checks are needed before tookOver[1] is read, as the message may be missing or be the
    // last one.
    ASSERT_NE(tookOver, messages.end());
    ASSERT_NE(tookOver + 1, messages.end());
    // The order matters: the leftover is removed only after the claim has been taken over, since
    // until then it could belong to another run.
    EXPECT_EQ(tookOver[1], "removed the unfinished " + partial);
    EXPECT_EQ(folderNames(), std::set<std::string>{clipName("/v/a.mp4", 0, 2, 1)});
  }
}

TEST_F(BatchFolderTest, AnInterruptedEncoderTakesItsPartialClipAndClaimAlong) {
  std::ofstream(clipPath("/v/b.mp4", 0, 2, 1)) << "another clip";
  const std::vector<CsvRecord> records{row(1, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"})};
  runner.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags));
  // The encoder is stopped after writing part of its clip, so there is something to clean up.
  runner.then(Fake::interrupted(SIGTERM, "interrupted by SIGTERM (terminated): /opt/ff/ffmpeg was stopped")
                  .leaving("partial"));
  const FolderBatchCounts counts = runBatchIntoFolder(tools, records, folder, job);
  const auto messages = testing::logMessages(console.takeErr());
  // The interruption is handed back in the counts with its signal, so that the caller can end the
  // process accordingly.
  ASSERT_TRUE(counts.interruption.has_value());
  EXPECT_EQ(counts.interruption->signal, SIGTERM);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "removed the unfinished " + partialPath("/v/a.mp4", 0, 2, 1)),
            messages.end());
  // The cleanup is limited to the row being made: a finished clip of another request in the same
  // folder stays.
  EXPECT_EQ(folderNames(), std::set<std::string>{clipName("/v/b.mp4", 0, 2, 1)}) << "only the earlier clip";
}

TEST_F(BatchFolderTest, ARunEndedMidRowTakesItsPartialClipAndClaimAlong) {
  // A signal that arrives while no tool runs (this fake runs none), before
  // the row's clip is put in place: SIGTERM, or SIGQUIT (Ctrl-\), which ends
  // a run as SIGTERM does. The batch takes the signals over for its whole
  // run, so each is tried in a process of its own.
  for (const int ending : {SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(ending);
    // The folder is on disk and shared with the child process, so it is emptied before each signal
    // and inspected after the child has ended.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::ofstream(clipPath("/v/b.mp4", 0, 2, 1)) << "another clip";
    const std::vector<CsvRecord> records{row(1, {"/v/a.mp4", "0:0.000000", "0:2.000000", "1"}),
                                         row(2, {"/v/c.mp4", "0:0.000000", "0:2.000000", "1"})};
    // Runs in the child only. Its exit code carries the result back: 3 when the partial clip or
    // claim was missing during the encoder run, 4 when the batch did not end as interrupted after
    // row 1, and 128 plus the signal when it did.
    const auto makeRow = [&]() {
      Fake fresh;
      fresh.then(Fake::ok("30/1")).then(Fake::ok(kRecordingTimeTags)).then(Fake::ok("").leaving("partial"));
      // The signal arrives while the fake encoder still reports success. The batch therefore has
      // to notice it on its own before renaming the clip, as no tool failure points to it.
      ObservingRunner observing(fresh, [&](const std::vector<std::string>&) {
        if (!exists(partialPath("/v/a.mp4", 0, 2, 1)) || !exists(claimPath("/v/a.mp4", 0, 2, 1))) {
          std::_Exit(3);
        }
        ::raise(ending);
      });
      const MediaTools freshTools{observing, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
      const FolderBatchCounts counts = runBatchIntoFolder(freshTools, records, folder, job);
      // The end the entry gives an interrupted run; row 2 never started.
      if (!counts.interruption || counts.interruption->kind != ErrorKind::Interrupted || fresh.calls.size() != 3) {
        // Three calls are row 1's two probes and its encoder; more would mean that row 2 was
        // started.
        std::_Exit(4);
      }
      // _Exit runs no destructors or exit handlers, so the clean folder found afterwards is the
      // work of the batch before it returned.
      std::_Exit(128 + counts.interruption->signal);
    };
    // The statement runs in a child process, so the signal handling it sets up and its changes in
    // memory do not reach this one. With Linux signal numbers the codes are 143 for SIGTERM and
    // 131 for SIGQUIT.
    EXPECT_EXIT(makeRow(), ::testing::ExitedWithCode(128 + ending), "");
    // An earlier batch of this test program took the signals over for the
    // rest of the process, and the child shared its wake pipe: what the
    // child's signal left there would reach the next tool this process runs.
    InterruptRelay().takeArrived();
    EXPECT_EQ(folderNames(), std::set<std::string>{clipName("/v/b.mp4", 0, 2, 1)}) << "only the earlier clip";
  }
}

}  // namespace
}  // namespace virove
