// A camera's folder of consecutive recordings on Debian's ffprobe: recordings
// made by separate short encodes, some with a creation time and some named by
// time only, with a gap between two; their spans, a cut's plan across them,
// detect-time on the folder through the binary, and the ffprobe runs a plan
// over a thousand recordings takes, counted by a wrapper.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "recordings/cut_plan.h"
#include "recordings/recording_list.h"
#include "recordings/recording_span.h"
#include "test_support/locale.h"
#include "test_support/process.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

// 2019-10-05 14:00:00 UTC.
constexpr std::int64_t kFolderStart = 1570284000;

// Lets the tests name instants by small offsets from the first recording: utcAt(11) is 14:00:11.
TimeValue utcAt(std::int64_t seconds) { return TimeValue::fromUnix(kFolderStart + seconds, 0, Zone::utc()); }

// Four recordings of 3 s at 10 fps: 14:00:00 and 14:00:03 with a creation
// time, then, after a gap of 4 s, 14:00:10 and 14:00:13 named by time only.
class RecordingsE2E : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the four encodes are shared. The tests must therefore leave
  // the folder's contents as they are.
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    const struct {
      const char* name;
      const char* creationTime;
    } made[] = {{"20191005_140000.mp4", "2019-10-05T14:00:00Z"},
                {"20191005_140003.mp4", "2019-10-05T14:00:03Z"},
                {"20191005_140010.mp4", nullptr},
                {"20191005_140013.mp4", nullptr}};
    for (const auto& each : made) {
      std::vector<std::string> extra;
      // Without the extra arguments no creation time is written, which leaves the file name as the
      // only source of the time.
      if (each.creationTime != nullptr) {
        extra = {"-metadata", std::string("creation_time=") + each.creationTime};
      }
      testing::makeVideo(folder_->file(each.name), 3, extra, "testsrc=size=64x48:rate=10");
    }
    // A file that is no video: the tests expect four recordings from a folder of five files.
    folder_->write("notes.txt", "not a recording");
  }
  // The folder belongs to the suite and not to a single test, so it is deleted here after the last
  // one. With repeated runs the set-up makes a new one.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  // Names such as 20191005_140010 carry no zone. The expected starts count from a UTC instant, so
  // they hold for the named recordings only while the local zone is UTC.
  const testing::ScopedLocalZone zone{"UTC"};
  ProcessRunner runner;
  testing::RecordingConsole console;
  // Built from runner and console, so it has to stay declared after them: members are initialised
  // in the order of their declaration.
  MediaTools tools{runner, "/usr/bin/ffprobe", "/usr/bin/ffmpeg", console};
  static TempDir* folder_;
};

TempDir* RecordingsE2E::folder_ = nullptr;

// The first two recordings take their start from the metadata and the last two from their name,
// yet all four have to land on the same time line.
TEST_F(RecordingsE2E, SpansFromTheMetadataOrTheName) {
  const Expected<std::vector<Recording>> listed = listRecordings(systemFileSystem(), folder_->path());
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 4U);
  const std::int64_t starts[] = {0, 3, 10, 13};
  for (std::size_t i = 0; i < 4; ++i) {
    const Expected<RecordingSpan> span = probeSpan(tools, (*listed)[i]);
    ASSERT_TRUE(span) << span.error().message;
    EXPECT_EQ(span->clockStart(), kFolderStart + starts[i]) << (*listed)[i].name;
    EXPECT_EQ(span->source, i < 2 ? TimeSource::Metadata : TimeSource::Name) << (*listed)[i].name;
    // 30 frames at 10 fps last exactly 3 seconds, so the length is compared without a tolerance.
    EXPECT_EQ(span->lengthMicros, 3'000'000) << (*listed)[i].name;
  }
}

// The cut runs from 14:00:01 to 14:00:11. Those 10 seconds are 2 + 3 + 1 seconds of video and a
// gap of 4, which is reported beside the pieces and does not make the plan fail.
TEST_F(RecordingsE2E, APlanAcrossTheGap) {
  const Expected<std::vector<Recording>> listed = listRecordings(systemFileSystem(), folder_->path());
  ASSERT_TRUE(listed) << listed.error().message;
  const Expected<CutPlan> cut = planCut(tools, *listed, utcAt(1), utcAt(11));
  ASSERT_TRUE(cut) << cut.error().message;
  ASSERT_EQ(cut->pieces.size(), 3U);
  EXPECT_EQ(cut->pieces[0].recording.name, "20191005_140000.mp4");
  // Positions in a piece count from the start of its own recording, not from the folder's:
  // 14:00:01 is 1 second into the first recording.
  EXPECT_EQ(cut->pieces[0].fromMicros, 1'000'000);
  EXPECT_EQ(cut->pieces[0].toMicros, 3'000'000);
  EXPECT_EQ(cut->pieces[1].recording.name, "20191005_140003.mp4");
  EXPECT_EQ(cut->pieces[1].fromMicros, 0);
  EXPECT_EQ(cut->pieces[1].toMicros, 3'000'000);
  EXPECT_EQ(cut->pieces[2].recording.name, "20191005_140010.mp4");
  EXPECT_EQ(cut->pieces[2].fromMicros, 0);
  EXPECT_EQ(cut->pieces[2].toMicros, 1'000'000);
  EXPECT_EQ(cut->pieces[2].span.source, TimeSource::Name);
  ASSERT_EQ(cut->gaps.size(), 1U);
  // The gap runs from the end of the second recording, 3 + 3 = 6, to the start of the third at 10.
  EXPECT_TRUE(cut->gaps[0].from.sameInstant(utcAt(6)));
  EXPECT_TRUE(cut->gaps[0].to.sameInstant(utcAt(10)));

  // The start lies in the last recording, which covers 14:00:13 to 14:00:16, but the end is 4
  // seconds past it. Such a cut is refused as a whole and not shortened to what exists.
  const Expected<CutPlan> outside = planCut(tools, *listed, utcAt(14), utcAt(20));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message,
            fmt::format("the cut from 2019-10-05 14:00:14 +0000 UTC to 2019-10-05 14:00:20 +0000 UTC is not within "
                        "the recordings: they run from 2019-10-05 14:00:00 +0000 UTC ({0}/20191005_140000.mp4) to "
                        "2019-10-05 14:00:16 +0000 UTC ({0}/20191005_140013.mp4)",
                        folder_->path()));
}

TEST_F(RecordingsE2E, DetectTimeOnTheFolderPrintsALinePerRecording) {
  const auto run = testing::runVirove(
      {"-detect-time", "-input", folder_->path(), "-bin-ffprobe", "/usr/bin/ffprobe"}, {{"TZ", "UTC"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> lines = testing::lines(run.out);
  ASSERT_EQ(lines.size(), 4U) << run.out;
  EXPECT_EQ(run.out.back(), '\n');
  const std::int64_t starts[] = {0, 3, 10, 13};
  const char* names[] = {"20191005_140000.mp4", "20191005_140003.mp4", "20191005_140010.mp4", "20191005_140013.mp4"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Doubled braces are literal ones to fmt, so the first line reads
    // {"file":"...","creation_time":1570284000,"duration":3.0} with the path that was given as
    // input in front of the name.
    EXPECT_EQ(lines[i], fmt::format(R"({{"file":"{}","creation_time":{},"duration":3.0}})", folder_->file(names[i]),
                                    kFolderStart + starts[i]));
  }
  const std::vector<std::string> messages = testing::logMessages(run.err);
  // The fallback to the name is reported on standard error, so standard output holds nothing but
  // the JSON lines counted above.
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      fmt::format("recording {} has no creation time in its metadata: time from its name, "
                                  "2019-10-05 14:00:10 +0000 UTC",
                                  folder_->file(names[2]))),
            messages.end())
      << run.err;

  // One file: the document as ever, no line end.
  const auto one = testing::runVirove(
      {"-detect-time", "-input", folder_->file(names[0]), "-bin-ffprobe", "/usr/bin/ffprobe"}, {{"TZ", "UTC"}});
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_EQ(one.out, R"({"creation_time":1570284000,"creation_time_offset":10})");
}

// In both cases standard output has to stay empty, so that a caller reading it never takes a
// refused folder for a partial listing.
TEST_F(RecordingsE2E, DetectTimeRefusesAFolderItCannotReport) {
  TempDir empty;
  empty.write("notes.txt", "");
  const auto none = testing::runVirove({"-detect-time", "-input", empty.path(), "-bin-ffprobe", "/usr/bin/ffprobe"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(testing::logMessages(none.err).back(),
            fmt::format("the recordings folder {} holds no video (no regular file named *.mp4, *.mov, *.ts, ...)",
                        empty.path()));

  TempDir unnamed;
  // A hard link gives a recording without a creation time a name without a date, and so removes
  // both sources without another encode. Hard links need both folders on the same file system.
  ASSERT_EQ(::link(folder_->file("20191005_140010.mp4").c_str(), unnamed.file("GRMN0001.MP4").c_str()), 0);
  const auto unknown =
      testing::runVirove({"-detect-time", "-input", unnamed.path(), "-bin-ffprobe", "/usr/bin/ffprobe"});
  EXPECT_EQ(unknown.exitStatus, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(testing::logMessages(unknown.err).back(),
            fmt::format("the recording time of {} is unknown: no creation time in its metadata and no date and time "
                        "in its name",
                        unnamed.file("GRMN0001.MP4")));
}

// Sets an environment variable for one test.
class EnvironmentForTest {
 public:
  // setenv copies the value, and its last argument replaces one already set. Only the name is kept
  // as a pointer, for the destructor.
  EnvironmentForTest(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  // Removes the variable and does not put back an earlier value, so this suits names that only the
  // test sets.
  ~EnvironmentForTest() { ::unsetenv(name_); }
  // Not copyable, since the destructor of a copy would remove the variable while the first object
  // still needs it.
  EnvironmentForTest(const EnvironmentForTest&) = delete;
  EnvironmentForTest& operator=(const EnvironmentForTest&) = delete;

 private:
  // Not owned: the text must outlive the object, as a string literal does.
  const char* name_;
};

// Line ends are dropped. A file that cannot be opened gives an empty list, which a caller cannot
// tell from an empty file.
std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    found.push_back(line);
  }
  return found;
}

// The limit shows that a plan does not probe each recording. All thousand names lead to one file
// without a creation time, so only the names tell the recordings apart.
TEST(RecordingsProbeCountE2E, AThousandOneMinuteRecordingsTakeAtMostThirtyProbes) {
  const testing::ScopedLocalZone zone("UTC");
  TempDir dir;
  // One minute at 1 fps, linked under a thousand names a minute apart.
  const std::string source = dir.file("source.mp4");
  testing::makeVideo(source, 60, {}, "color=c=black:size=16x16:rate=1");
  TempDir folder;
  for (int i = 0; i < 1000; ++i) {
    // Formatting a real instant lets the date roll over: the last name, 999 minutes after 14:00,
    // falls on 06:39 of the next day.
    const std::string name =
        TimeValue::fromUnix(kFolderStart + std::int64_t{i} * 60, 0, Zone::utc()).rfc3339Seconds();
    // 2019-10-05T14:00:00Z -> REC_20191005_140000_F.MP4
    const std::string named = fmt::format("REC_{}{}{}_{}{}{}_F.MP4", name.substr(0, 4), name.substr(5, 2),
                                          name.substr(8, 2), name.substr(11, 2), name.substr(14, 2),
                                          name.substr(17, 2));
    ASSERT_EQ(::link(source.c_str(), folder.file(named).c_str()), 0) << named;
  }
  const std::string log = dir.file("probes.log");
  // Has to be set before the first probe starts, because the wrapper finds its log through the
  // environment it inherits.
  const EnvironmentForTest counted("COUNTING_FFPROBE_LOG", log);
  ProcessRunner runner;
  testing::RecordingConsole console;
  const MediaTools tools{runner, testing::fakePath("counting-ffprobe"), "/usr/bin/ffmpeg", console};
  const Expected<std::vector<Recording>> listed = listRecordings(systemFileSystem(), folder.path());
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1000U);

  // Offsets in seconds from the first recording, with the number of recordings touched. They cover
  // a cut at the start, one inside recording 700, one over the border of 499 and 500, the whole
  // last recording up to its exact end, and one from the middle of 300 to the middle of 303, which
  // touches four.
  const struct {
    std::int64_t from;
    std::int64_t to;
    std::size_t pieces;
  } cuts[] = {{0, 30, 1}, {700 * 60 + 5, 700 * 60 + 40, 1}, {499 * 60 + 50, 500 * 60 + 10, 2},
              {999 * 60, 1000 * 60, 1}, {300 * 60 + 30, 303 * 60 + 30, 4}};
  for (const auto& cut : cuts) {
    // Empties the log so that the count below belongs to this cut alone.
    std::ofstream(log, std::ios::trunc).flush();
    const Expected<CutPlan> plan = planCut(tools, *listed, utcAt(cut.from), utcAt(cut.to));
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->pieces.size(), cut.pieces);
    const std::vector<std::string> runs = linesOf(log);
    // The plan's own count of its probes has to agree with the runs the wrapper saw.
    EXPECT_EQ(runs.size(), plan->probes);
    EXPECT_LE(runs.size(), 30U) << "from " << cut.from;
    // Puts the actual count in the test report, where a rise shows before it reaches the limit.
    RecordProperty(fmt::format("probes_from_{}", cut.from), static_cast<int>(runs.size()));
    // Recordings start on whole minutes from the folder's start, so the remainder is the position
    // in the first piece: 700 * 60 + 5 leaves 5 seconds, or 5000000 microseconds.
    EXPECT_EQ(plan->pieces.front().fromMicros, (cut.from % 60) * 1'000'000);
  }
}

}  // namespace
}  // namespace virove
