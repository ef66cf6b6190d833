/*
 * Tests how ffprobe's JSON answer and a file's name become a recording's start and length. The
 * duration parser and the query's arguments are checked alone, then spanFromProbeOutput is fed
 * JSON text directly, so no tool has to run. The start comes from the creation_time tag, or from
 * the name when there is no usable tag, while the length comes only from the container's duration.
 * The last test joins the steps in probeSpan, with a fake runner giving the replies.
 */
#include "recordings/recording_span.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "probe/probe.h"
#include "probe/probe_metadata.h"
#include "test_support/fake_runner.h"
#include "test_support/locale.h"
#include "test_support/recording_console.h"

namespace virove {
namespace {

using testing::FakeCommandRunner;
using testing::ScopedLocalZone;

// Whole seconds are scaled to microseconds and the fraction is filled up to six digits, so "3.5"
// gives 3 * 1,000,000 + 500,000. Extra digits are cut and not rounded: "59.9999999" stays below 60
// seconds. The largest accepted value, 100,000,000,000 seconds, is 10^17 microseconds and fits in
// 64 bits; one second more is refused. A point needs digits on both sides.
TEST(RecordingSpan, DurationAsFfprobeWritesIt) {
  const struct {
    const char* text;
    std::optional<std::int64_t> micros;
  } cases[] = {
      {"60.000000", 60'000'000},
      {"60.033000", 60'033'000},
      {"0.040000", 40'000},
      {"59.9999999", 59'999'999},  // digits after the sixth dropped
      {"3", 3'000'000},
      {"3.5", 3'500'000},
      {"0", 0},
      {"100000000000.000000", 100'000'000'000'000'000},
      {"100000000001", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1.000000", std::nullopt},
      {"N/A", std::nullopt},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"1.5s", std::nullopt},
      {" 1.5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(durationMicros(c.text), c.micros) << c.text;
  }
}

// A relative path that begins with a dash gets "./" in front, or ffprobe would read it as an
// option. Tags and duration are asked for together, so one run per recording is enough.
TEST(RecordingSpan, OneQueryForTheTagsAndTheDuration) {
  EXPECT_EQ(spanQueryArgs("/usr/bin/ffprobe", "-cam/a.mp4"),
            (std::vector<std::string>{"/usr/bin/ffprobe", "-v", "quiet", "./-cam/a.mp4", "-print_format", "json",
                                      "-show_entries", "stream_tags:format_tags:format=duration"}));
}

TEST(RecordingSpan, TheCreationTimeFirstThenTheName) {
  // The zone sets how a start is printed and how a time in a name is read; a tag ending in Z names
  // the same instant in any zone.
  const ScopedLocalZone zone("Europe/Berlin");
  const Expected<RecordingSpan> tagged = spanFromProbeOutput(
      R"({"streams":[],"format":{"duration":"60.033000","tags":{"creation_time":"2019-10-05T12:32:10.700000Z"}}})",
      "/cam/20180101_000000.mkv", "20180101_000000.mkv");
  // The name says 2018 and the tag 2019, so a start taken from the wrong source cannot go
  // unnoticed.
  ASSERT_TRUE(tagged) << tagged.error().message;
  EXPECT_EQ(tagged->source, TimeSource::Metadata);
  EXPECT_EQ(tagged->start.unixSeconds(), 1570278730);
  EXPECT_EQ(tagged->start.nanoseconds(), 700'000'000);
  // clockStart gives whole seconds and drops the .7 that start itself keeps.
  EXPECT_EQ(tagged->clockStart(), 1570278730);
  EXPECT_EQ(tagged->lengthMicros, 60'033'000);
  EXPECT_EQ(tagged->start.text(), "2019-10-05 14:32:10.7 +0200 CEST");

  // No tag, or the zero instant some muxers write: the name's time, local.
  for (const char* tags : {R"({"major_brand":"isom"})", R"({"creation_time":"0001-01-01T00:00:00Z"})", "null"}) {
    // Doubled braces are literal ones in a fmt string; only the single pair takes the tags value,
    // which may also be a bare JSON null.
    const std::string output = fmt::format(R"({{"format":{{"duration":"60.000000","tags":{}}}}})", tags);
    const Expected<RecordingSpan> named = spanFromProbeOutput(output, "/cam/20191005_143210.mp4", "20191005_143210.mp4");
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_EQ(named->source, TimeSource::Name);
    // The name's 14:32:10 is kept as Berlin wall time, two hours ahead of UTC on that date.
    EXPECT_EQ(named->start.text(), "2019-10-05 14:32:10 +0200 CEST");
    EXPECT_EQ(named->lengthMicros, 60'000'000);
  }
}

TEST(RecordingSpan, UnknownTimeOrLengthNamesTheRecording) {
  const Expected<RecordingSpan> noTime =
      spanFromProbeOutput(R"({"format":{"duration":"60.000000"}})", "/cam/GRMN0001.MP4", "GRMN0001.MP4");
  // The length is known here, so the missing time alone is enough to refuse the recording.
  ASSERT_FALSE(noTime);
  EXPECT_TRUE(noTime.error().causedBy(kUnknownRecordingTime));
  EXPECT_EQ(noTime.error().message,
            "the recording time of /cam/GRMN0001.MP4 is unknown: no creation time in its metadata and no date and "
            "time in its name");

  const Expected<RecordingSpan> noLength = spanFromProbeOutput(
      R"({"format":{"tags":{"creation_time":"2019-10-05T12:32:10Z"}}})", "/cam/a.ts", "a.ts");
  ASSERT_FALSE(noLength);
  EXPECT_TRUE(noLength.error().causedBy(kUnknownRecordingLength));
  EXPECT_EQ(noLength.error().message, "the length of the recording /cam/a.ts is unknown: ffprobe tells no duration");

  const Expected<RecordingSpan> badLength = spanFromProbeOutput(
      R"({"format":{"duration":"N/A","tags":{"creation_time":"2019-10-05T12:32:10Z"}}})", "/cam/a.ts", "a.ts");
  // A duration that is present but unreadable is quoted in the message, which sets it apart from
  // one that is absent.
  ASSERT_FALSE(badLength);
  EXPECT_EQ(badLength.error().message,
            "the length of the recording /cam/a.ts is unknown: ffprobe tells no duration (\"N/A\")");

  // Only the container's duration counts, not a stream's or a nested one.
  const Expected<RecordingSpan> elsewhere = spanFromProbeOutput(
      R"({"streams":[{"duration":"5.0"}],"format":{"x":{"duration":"5.0"},"tags":{"creation_time":"2019-10-05T12:32:10Z"}}})",
      "/cam/a.ts", "a.ts");
  ASSERT_FALSE(elsewhere);
  EXPECT_TRUE(elsewhere.error().causedBy(kUnknownRecordingLength));
}

// A tag that is present but malformed, here without the T and the zone, is an error even though
// the name holds a valid time. Falling back to the name would hide the bad tag.
TEST(RecordingSpan, ATagThatIsNoTimeFailsAsTheTagsQueryDoes) {
  const Expected<RecordingSpan> span = spanFromProbeOutput(
      R"({"format":{"duration":"60.0","tags":{"creation_time":"2006-10-29 14:33:55"}}})",
      "/cam/20191005_143210.mp4", "20191005_143210.mp4");
  ASSERT_FALSE(span);
  EXPECT_TRUE(span.error().causedBy(kUnreadableRecordingTime));
  // rfind with position 0 matches only at the very start, so this checks the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(span.error().message.rfind("recording /cam/20191005_143210.mp4: Unmarshal json error: ", 0), 0U)
      << span.error().message;
  const Expected<RecordingSpan> garbage = spanFromProbeOutput("not json", "/cam/a.mp4", "a.mp4");
  ASSERT_FALSE(garbage);
}

TEST(RecordingSpan, ProbedOnceThroughTheRunner) {
  FakeCommandRunner runner;
  testing::RecordingConsole console;
  const MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
  // Replies are given out in the order they are queued, one for each command the runner is asked
  // to run.
  runner.then(FakeCommandRunner::ok(R"({"format":{"duration":"2.5","tags":{"creation_time":"2019-10-05T04:03:22Z"}}})"));
  const Expected<RecordingSpan> span = probeSpan(tools, {"a b.mp4", "/cam/a b.mp4"});
  ASSERT_TRUE(span) << span.error().message;
  EXPECT_EQ(span->start.unixSeconds(), 1570248202);
  EXPECT_EQ(span->lengthMicros, 2'500'000);
  // Comparing the whole call list proves that ffprobe ran exactly once, and that the path with a
  // space stayed one argument.
  EXPECT_EQ(runner.calls, (std::vector<std::vector<std::string>>{spanQueryArgs("/opt/ff/ffprobe", "/cam/a b.mp4")}));

  // With "-v quiet" ffprobe writes no reason to stderr, so the text after "stderr" is empty and
  // only the exit status is left. That case has its own cause, and the message gains the
  // recording's path.
  Error quiet{"exec failed: running ffprobe failed with stderr : exit status 1", ErrorKind::ToolFailed};
  quiet.status = 1;
  FakeCommandRunner::Reply fails;
  fails.failure = quiet;
  runner.then(fails);
  const Expected<RecordingSpan> failed = probeSpan(tools, {"a.mp4", "/cam/a.mp4"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::ToolFailed);
  EXPECT_TRUE(failed.error().causedBy(kQuietProbeFailure));
  EXPECT_EQ(failed.error().message,
            "recording /cam/a.mp4: command error: exec failed: running ffprobe failed with stderr : exit status 1");
  EXPECT_TRUE(console.out.empty());
}

}  // namespace
}  // namespace virove
