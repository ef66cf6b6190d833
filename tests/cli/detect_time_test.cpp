/*
 * Checks the JSON that detect-time mode prints, first through the two encoding functions alone and
 * then through whole runs. In the folder tests the camera object is the single source: run() adds
 * its recordings to the fake file system, and the fake runner answers queries about them from the
 * same object. A run is judged by the error it returns, the text on the console and the commands
 * the runner was given. A folder run that fails must have printed no line at all.
 */
#include "cli/detect_time.h"

#include <limits>

#include <gtest/gtest.h>

#include "recordings/recording_span.h"
#include "test_support/fake_camera.h"
#include "test_support/fake_file_system.h"
#include "test_support/fake_runner.h"
#include "test_support/locale.h"
#include "test_support/recording_console.h"

namespace virove {
namespace {

using testing::creationTag;
using testing::FakeCamera;
using testing::FakeCommandRunner;
using testing::FakeFileSystem;

TEST(DetectedTimeJson, CompactMembersInOrder) {
  EXPECT_EQ(encodeDetectedTime({1570248202, 10}),
            R"({"creation_time":1570248202,"creation_time_offset":10})");
  // Times before 1970 are negative; this one is the first second of year 1 in UTC. The minimum
  // 64-bit value below has no positive counterpart, so printing it by negating first would
  // overflow.
  EXPECT_EQ(encodeDetectedTime({-62135596800, -5}),
            R"({"creation_time":-62135596800,"creation_time_offset":-5})");
  EXPECT_EQ(encodeDetectedTime({std::numeric_limits<std::int64_t>::min(), 0}),
            R"({"creation_time":-9223372036854775808,"creation_time_offset":0})");
}

TEST(DetectedTimeJson, FolderLines) {
  // The duration goes in as microseconds and comes out as seconds: 60'033'000 gives 60.033. A
  // whole number keeps one decimal, and a single microsecond takes exponent form.
  EXPECT_EQ(folderReportLine("/cam/a.mp4", 1570248202, 60'033'000),
            "{\"file\":\"/cam/a.mp4\",\"creation_time\":1570248202,\"duration\":60.033}\n");
  EXPECT_EQ(folderReportLine("cam/\"b\".mp4", -5, 60'000'000),
            "{\"file\":\"cam/\\\"b\\\".mp4\",\"creation_time\":-5,\"duration\":60.0}\n");
  // The byte 0xff cannot occur in UTF-8, so it is replaced by U+FFFD (EF BF BD) to keep the line
  // valid JSON.
  EXPECT_EQ(folderReportLine("cam/\xff.mp4", 0, 1), "{\"file\":\"cam/\xEF\xBF\xBD.mp4\",\"creation_time\":0,\"duration\":1e-06}\n");
}

// A camera's folder in a fake file system, its recordings answered for by
// path.
class FolderDetectTime : public ::testing::Test {
 protected:
  FolderDetectTime() {
    runner.answer = [this](const std::vector<std::string>& args) {
      // Relies on the query naming its file as the fourth argument; at() throws if the command is
      // shorter.
      const std::optional<std::string> out = camera.probeOutput(args.at(3));
      return out ? FakeCommandRunner::ok(*out)
                 : FakeCommandRunner::fails("exec failed: running ffprobe failed with stderr : exit status 1");
    };
    fs.addFolder("/cam");
    job.inputFile = "/cam";
  }

  // A MaybeError that tests true holds an error, so ASSERT_TRUE expects a failed run. Calling this
  // again adds the same paths again, which must not double the lines.
  MaybeError run() {
    for (const Recording& recording : camera.recordings()) {
      fs.addFile(recording.path);
    }
    return runDetectTimeMode(tools, job, fs);
  }

  // Pins the local zone, since a time read from a file name depends on it.
  const testing::ScopedLocalZone zone{"UTC"};
  FakeFileSystem fs;
  FakeCamera camera;
  FakeCommandRunner runner;
  testing::RecordingConsole console;
  // Must stay below runner and console: members are initialised in declaration order and this one
  // uses both.
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  ClipJob job;
};

TEST_F(FolderDetectTime, OneLinePerRecordingInTimeOrder) {
  camera.add({"REC1.MP4", creationTag(1570284060), "60.000000"})
      .add({"REC2.MP4", creationTag(1570284000, 500'000), "59.960000"})  // earlier, though later by name
      .add({"REC10.MP4", std::nullopt, "61.5"})
      .add({"20191005_140200.mp4", std::nullopt, "1.000000"});
  fs.addFile("/cam/notes.txt");
  fs.addFile("/cam/.REC3.MP4");
  // REC10.MP4 has no time in its metadata or its name.
  const MaybeError unknown = run();
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->causedBy(kUnknownRecordingTime));
  // Nothing is printed although the other three recordings have a time.
  EXPECT_EQ(console.out, "");
  camera.all()[2].creationTime = creationTag(1570284120);
  console.takeErr();
  const MaybeError failed = run();
  ASSERT_FALSE(failed) << failed->message;
  // Equal times stay in name order.
  EXPECT_EQ(console.out,
            "{\"file\":\"/cam/REC2.MP4\",\"creation_time\":1570284000,\"duration\":59.96}\n"
            "{\"file\":\"/cam/REC1.MP4\",\"creation_time\":1570284060,\"duration\":60.0}\n"
            "{\"file\":\"/cam/20191005_140200.mp4\",\"creation_time\":1570284120,\"duration\":1.0}\n"
            "{\"file\":\"/cam/REC10.MP4\",\"creation_time\":1570284120,\"duration\":61.5}\n");
  EXPECT_NE(console.err.find("recording /cam/20191005_140200.mp4 has no creation time in its metadata: time from "
                             "its name, 2019-10-05 14:02:00 +0000 UTC"),
            std::string::npos)
      << console.err;
  EXPECT_EQ(runner.calls.size(), 8U);  // each of four, twice
  // Plain byte order would put REC10.MP4 before REC2.MP4; its being asked about last shows that
  // the digits are ordered by value.
  EXPECT_EQ(runner.calls.back(), spanQueryArgs("/opt/ff/ffprobe", "/cam/REC10.MP4"));
}

TEST_F(FolderDetectTime, ARecordingWhoseTimeIsUnknownEndsTheRunWithNothingPrinted) {
  camera.add({"20191005_140000.mp4", std::nullopt}).add({"GRMN0002.MP4", std::nullopt});
  const MaybeError failed = run();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->causedBy(kUnknownRecordingTime));
  EXPECT_EQ(failed->message,
            "the recording time of /cam/GRMN0002.MP4 is unknown: no creation time in its metadata and no date and "
            "time in its name");
  EXPECT_EQ(console.out, "");

  // With these values the query itself fails, so the error names the recording and the command
  // instead of a missing time.
  camera.all()[1] = {"GRMN0002.MP4", creationTag(1570284060), "60.0", true};
  const MaybeError unreadable = run();
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->message.rfind("recording /cam/GRMN0002.MP4: command error: ", 0), 0U) << unreadable->message;
  EXPECT_EQ(console.out, "");
}

TEST_F(FolderDetectTime, AFolderWithoutVideoIsRefused) {
  fs.addFile("/cam/readme.txt");
  const MaybeError failed = run();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->causedBy(kNoRecordings));
  // The refusal comes from the listing alone, before ffprobe is started.
  EXPECT_TRUE(runner.calls.empty());
  EXPECT_EQ(console.out, "");
}

TEST_F(FolderDetectTime, AFileIsReportedAsBefore) {
  fs.addFile("/cam/a.mp4");
  job.inputFile = "/cam/a.mp4";
  // Removes the answer by path, leaving the queued reply as the one this single query gets.
  runner.answer = nullptr;
  runner.then(FakeCommandRunner::ok(testing::kRecordingTimeTags));
  ASSERT_FALSE(runDetectTimeMode(tools, job, fs));
  // Unlike a folder's lines, this output carries the offset and has no line end.
  EXPECT_EQ(console.out, R"({"creation_time":1570248202,"creation_time_offset":10})");
  EXPECT_EQ(runner.calls,
            (std::vector<std::vector<std::string>>{{"/opt/ff/ffprobe", "-v", "quiet", "/cam/a.mp4", "-print_format",
                                                    "json", "-show_entries", "stream_tags:format_tags"}}));
}

}  // namespace
}  // namespace virove
