/*
 * Checks how ffprobe is queried and how its answers are read. The decoder tests hand JSON text
 * straight to decodeProbeMetadata and look at the fields or the error message. The ProbeQueryTest
 * cases queue prepared replies in a fake runner, call the query functions, and compare the
 * recorded arguments, the console output and the errors. Replies must be queued before the calls
 * that use them, in the same order. The last test runs the real ffprobe on a generated video.
 */
#include "probe/probe.h"

#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "config/options.h"
#include "probe/creation_time.h"
#include "test_support/fake_runner.h"
#include "test_support/process.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"
#include "test_support/tool_commands.h"

namespace virove {
namespace {

using testing::TempDir;

// Keys that are read stand beside others that are not, such as vendor_id, filename and a nested
// object, which must neither fail nor disturb the rest. A stream without tags, or with null for
// them, still makes an entry, so the list has three and each stream keeps its index.
TEST(DecodeProbeMetadata, ReadsKnownKeysAndIgnoresTheRest) {
  const auto decoded = decodeProbeMetadata(R"({
    "streams": [
      {"tags": {"creation_time": "2014-11-14T07:34:24.000000Z", "language": "eng",
                "handler_name": "Video Media Handler", "vendor_id": "[0][0][0][0]",
                "encoder": "AVC Coding", "bit_rate": "1000", "extra": {"deep": [1, 2]}}},
      {},
      {"tags": null}
    ],
    "format": {"tags": {"major_brand": "mp42", "minor_version": "19529854",
                        "compatible_brands": "mp42isom", "creation_time": "2019-10-05T12:03:22+08:00",
                        "comment": "c", "location": "+37.7899-122.4221/", "location-eng": "le",
                        "com.android.version": "13", "com.apple.quicktime.model": "iPhone 5"},
               "filename": "ignored", "nb_streams": 3}
  })");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  const FFProbeMetadata& data = decoded.value();
  ASSERT_EQ(data.Streams.size(), 3u);
  EXPECT_EQ(data.Streams[0].Tags.CreationTime.unixSeconds(), 1415950464);
  EXPECT_EQ(data.Streams[0].Tags.Language, "eng");
  EXPECT_EQ(data.Streams[0].Tags.HandlerName, "Video Media Handler");
  EXPECT_EQ(data.Streams[0].Tags.Encoder, "AVC Coding");
  EXPECT_EQ(data.Streams[0].Tags.BitRate, "1000");
  EXPECT_EQ(data.Streams[1].Tags.Language, "");
  const FormatTags& tags = data.Format.Tags;
  EXPECT_EQ(tags.MajorBrand, "mp42");
  EXPECT_EQ(tags.MinorVersion, "19529854");
  EXPECT_EQ(tags.CompatibleBrands, "mp42isom");
  // 12:03:22 at +08:00 is 04:03:22 UTC, so this is the same instant as the 2019 times ending in Z
  // in the tests below.
  EXPECT_EQ(tags.CreationTime.unixSeconds(), 1570248202);
  EXPECT_EQ(tags.Comment, "c");
  EXPECT_EQ(tags.Location, "+37.7899-122.4221/");
  EXPECT_EQ(tags.LocationEng, "le");
  EXPECT_EQ(tags.AndroidVersion, "13");
}

TEST(DecodeProbeMetadata, MissingOrNullLeavesFieldsEmpty) {
  for (const char* json : {R"({})", R"({"streams":null,"format":null})",
                           R"({"streams":[],"format":{"tags":{"creation_time":null}}})", "null"}) {
    const auto decoded = decodeProbeMetadata(json);
    ASSERT_TRUE(decoded.has_value()) << json;
    // A time that was not given equals a default TimeValue. It is no error at this level, whether
    // the key is absent or null.
    EXPECT_TRUE(decoded->Format.Tags.CreationTime.sameInstant(TimeValue())) << json;
    EXPECT_EQ(decoded->Format.Tags.MajorBrand, "") << json;
  }
}

TEST(DecodeProbeMetadata, KeysMatchExactlyFirstThenIgnoringCase) {
  // Case is ignored at each level of the path, not just in the name of the tag.
  const auto folded = decodeProbeMetadata(R"({"FORMAT":{"Tags":{"Creation_Time":"2019-10-05T04:03:22Z"}}})");
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded->Format.Tags.CreationTime.unixSeconds(), 1570248202);
  // A later member for the same field wins.
  const auto twice =
      decodeProbeMetadata(R"({"format":{"tags":{"major_brand":"first","MAJOR_BRAND":"second"}}})");
  ASSERT_TRUE(twice.has_value());
  // The order in the document decides, not the closeness of the match: "major_brand" fits exactly
  // but comes first, so "MAJOR_BRAND" replaces its value.
  EXPECT_EQ(twice->Format.Tags.MajorBrand, "second");
}

TEST(DecodeProbeMetadata, InvalidUtf8TagValuesAreReplacedNotFatal) {
  // The byte E9 is not valid UTF-8 where it stands here. Each such byte becomes one U+FFFD,
  // written EF BF BD in UTF-8, and the "t" between the two is kept.
  const auto decoded = decodeProbeMetadata("{\"format\":{\"tags\":{\"comment\":\"Canon \xe9t\xe9\"}}}");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(decoded->Format.Tags.Comment, "Canon \xEF\xBF\xBDt\xEF\xBF\xBD");
}

// Covers two kinds of failure. In the first table the JSON is well formed but a value does not fit
// its field, and the message gives the path to that field. In the second list the text is not
// valid JSON, and the message starts with "parse error".
TEST(DecodeProbeMetadata, Failures) {
  const struct {
    std::string json;
    std::string message;
  } cases[] = {
      {R"({"format":{"tags":{"creation_time":"2006-10-29 14:33:55"}}})",
       "cannot parse \"2006-10-29 14:33:55\" in format.tags.creation_time as an RFC 3339 time"},
      {R"({"streams":[{"tags":{"creation_time":"2019-10-05 04:03:22"}}],"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})",
       "cannot parse \"2019-10-05 04:03:22\" in streams[0].tags.creation_time as an RFC 3339 time"},
      {R"({"format":{"tags":{"creation_time":""}}})",
       "cannot parse \"\" in format.tags.creation_time as an RFC 3339 time"},
      {R"({"format":{"tags":{"creation_time":1570248202}}})",
       "cannot decode number into format.tags.creation_time of type time"},
      {R"({"format":{"tags":{"major_brand":42}}})",
       "cannot decode number into format.tags.major_brand of type string"},
      {R"({"streams":{}})", "cannot decode object into streams of type list"},
      {R"({"streams":[1]})", "cannot decode number into streams[0] of type stream"},
      {R"([])", "cannot decode array into  of type probe document"},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeProbeMetadata(c.json);
    // The second case has a valid time in format and fails all the same: one bad time in a stream
    // is enough to reject the document.
    ASSERT_FALSE(decoded.has_value()) << c.json;
    // The top-level value has an empty path, which is why the message for [] has two spaces after
    // "into".
    EXPECT_EQ(decoded.error().message, c.message);
  }
  // The strings with an explicit length hold a NUL byte. Built from the bare literal they would
  // end before it, and the bytes behind it would not be tested.
  const std::string syntaxFaults[] = {
      "",
      "{",
      "{} trailing",
      "not json",
      "{\"a\":1,}",
      // One document only: nothing but white space may follow it, not even
      // after a NUL byte, and no byte-order mark may precede it.
      std::string("{}\0", 3),
      std::string("{}\0garbage", 10),
      std::string("{\"format\":{}}\0{\"x\":", 19),
      "{} {}",
      "{}]",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB\xBF{\"format\":{\"tags\":{\"creation_time\":\"2019-10-05T04:03:22Z\"}}}",
      // Numbers must have JSON's form, read or not.
      R"({"x":01})",
      R"({"x":1.})",
      R"({"x":.5})",
      R"({"x":1e})",
      R"({"x":+1})",
      R"({"x":NaN})",
      R"({"x":Infinity})",
      // Strings: controls raw, bad escapes, lone surrogates.
      "{\"x\":\"a\tb\"}",
      R"({"x":"\q"})",
      R"({"x":"\ud800"})",
      R"({"x":"\udc00"})",
      R"({"x":"\u12"})",
      R"({"x":tru})",
      R"({"x" 1})",
      R"({1:1})",
      R"([1 2])",
  };
  for (const std::string& json : syntaxFaults) {
    const auto decoded = decodeProbeMetadata(json);
    ASSERT_FALSE(decoded.has_value()) << json;
    // A search with rfind from position 0 can match only at the start, so this checks the prefix
    // and leaves the detail after it open.
    EXPECT_EQ(decoded.error().message.rfind("parse error", 0), 0u) << decoded.error().message;
  }
}

// Numbers too large for a double or an integer pass in places that no field reads, so they do not
// cost the document its recording time. The last document has white space on both sides, which is
// allowed too.
TEST(DecodeProbeMetadata, ValuesItDoesNotReadAreCheckedButNotConverted) {
  const std::string documents[] = {
      R"({"x":1e999,"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z","bit_rate_num":-1e999}}})",
      R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"},"duration":123456789012345678901234567890}})",
      R"({"format":{"nested":[{"a":[1e999,-0.0E+0,true,false,null,"\u00e9\ud83d\ude00"]}],"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})",
      " \t\r\n{\"format\":{\"tags\":{\"creation_time\":\"2019-10-05T04:03:22Z\"}}} \t\r\n",
  };
  for (const std::string& json : documents) {
    const auto decoded = decodeProbeMetadata(json);
    ASSERT_TRUE(decoded.has_value()) << json << ": " << decoded.error().message;
    EXPECT_EQ(decoded->Format.Tags.CreationTime.unixSeconds(), 1570248202) << json;
  }
  // In a field it reads, a number is the usual type error.
  const auto read = decodeProbeMetadata(R"({"format":{"tags":{"comment":1e999}}})");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "cannot decode number into format.tags.comment of type string");
}

TEST(DecodeProbeMetadata, EscapesInKeysAndValuesAreResolved) {
  const auto decoded = decodeProbeMetadata(
      R"({"form\u0061t":{"tags":{"comment":"a\"b\\c\/d\b\f\n\r\t\u00e9\ud83d\ude00\u0000z"}}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  EXPECT_EQ(decoded->Format.Tags.Comment, std::string("a\"b\\c/d\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\0z", 20));
}

TEST(DecodeProbeMetadata, NestingIsLimitedAndNeverExhaustsTheStack) {
  // Builds a document of exactly the given depth: 3 with square brackets gives {"a":[[]],"b":0}.
  // The member after the nesting makes the parser come back out to the outer object.
  const auto nested = [](std::size_t depth, char open, char close) {
    return "{\"a\":" + std::string(depth - 1, open) + std::string(depth - 1, close) + ",\"b\":0}";
  };
  // The outer object counts as one level.
  EXPECT_TRUE(decodeProbeMetadata(nested(kProbeDocumentMaxDepth, '[', ']')).has_value());
  // The first depth is one past the limit and fixes the boundary. The large ones would risk a
  // stack overflow in a decoder that recursed without a bound.
  for (const std::size_t depth : {kProbeDocumentMaxDepth + 1, std::size_t{100000}, std::size_t{1000000}}) {
    for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
      std::string json = nested(depth, open, close);
      if (open == '{') {
        // Objects need keys: {"a":{"a":...}}
        json = "{\"a\":";
        // Starts at 1 because the first level is already written. A depth of 3 gives
        // {"a":{"a":{"a":0}}}.
        for (std::size_t i = 1; i < depth; ++i) {
          json += "{\"a\":";
        }
        json += "0" + std::string(depth, '}');
      }
      const auto decoded = decodeProbeMetadata(json);
      ASSERT_FALSE(decoded.has_value()) << depth;
      // The limit is written out here as a number, so a change to it needs a change to this text
      // as well.
      EXPECT_NE(decoded.error().message.find("exceeded max depth of 10000"), std::string::npos)
          << decoded.error().message;
      EXPECT_EQ(decoded.error().message.rfind("parse error", 0), 0u) << decoded.error().message;
    }
  }
  // Unclosed nesting far past the limit fails on the depth, not the end.
  const auto unclosed = decodeProbeMetadata(std::string(1000000, '['));
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_NE(unclosed.error().message.find("exceeded max depth"), std::string::npos)
      << unclosed.error().message;
}

TEST(FrameRateOutput, FirstLineCutAtBarAndTrimmed) {
  const struct {
    const char* output;
    const char* rate;
  } cases[] = {
      {"30/1\n", "30/1"},
      {"30/1|\n\n", "30/1"},
      {"30000/1001|\n\n", "30000/1001"},
      {"30/1\n\n30/1\n", "30/1"},
      {"", ""},
      {"\n", ""},
      {"  45000/1499 \r\n", "45000/1499"},
      {"|30/1\n", ""},
  };
  // Only the first line counts; it is cut at the first bar and white space is trimmed, a carriage
  // return included. "|30/1" leaves nothing, and that comes back as an empty string, since this
  // function reports no error.
  for (const auto& c : cases) {
    EXPECT_EQ(frameRateFromProbeOutput(c.output), c.rate) << c.output;
  }
}

// The queries against an in-process fake runner: exact argument lists, what
// is printed, and every way a query can fail.
class ProbeQueryTest : public ::testing::Test {
 protected:
  // Answers each run with the next queued reply and keeps the program and its arguments in calls.
  testing::FakeCommandRunner runner;
  testing::RecordingConsole console;
  // Members are initialised in the order they are declared, so runner and console must stand above
  // tools, which is built from them. The tool paths turn up again in the recorded calls and show
  // which program was run.
  MediaTools tools{runner, "/opt/ff/ffprobe", "/opt/ff/ffmpeg", console};
};

// Contains line breaks, so the tests notice if a query passes on only part of the runner's
// message.
const std::string kRunnerError =
    "exec failed: running /opt/ff/ffprobe ... failed with stderr first\nsecond\n: exit status 1";

TEST_F(ProbeQueryTest, FrameRateQueryArgumentsEchoAndResult) {
  runner.then(testing::FakeCommandRunner::ok("30/1|\n\n"));
  const auto rate = FfprobeGetFramerate(tools, "-dash start.mp4");
  // The raw output is echoed with its bar and its two newlines, and the echo adds a third.
  EXPECT_EQ(console.takeOut(), "Dump frameRate result: 30/1|\n\n\n");
  ASSERT_TRUE(rate.has_value());
  EXPECT_EQ(*rate, "30/1");
  // A name that starts with a dash is passed with "./" in front, or ffprobe would read it as an
  // option. The space stays inside the one argument.
  EXPECT_EQ(runner.calls, (std::vector<std::vector<std::string>>{testing::withProgram(
                              "/opt/ff/ffprobe", testing::frameRateQueryArgs("./-dash start.mp4"))}));
}

TEST_F(ProbeQueryTest, FrameRateFailurePrintsUnprefixedErrorAndReturnsIt) {
  runner.then(testing::FakeCommandRunner::fails(kRunnerError));
  const auto rate = FfprobeGetFramerate(tools, "/clips/a.mov");
  // The prefix is only on the printed line, while the returned error carries the bare text.
  // FfprobeFormatTags does the reverse: it prints nothing and puts the prefix into its error.
  EXPECT_EQ(console.takeOut(), "command error: " + kRunnerError + "\n");
  ASSERT_FALSE(rate.has_value());
  EXPECT_EQ(rate.error().message, kRunnerError);
}

TEST_F(ProbeQueryTest, TagsQueryArgumentsAndPrefixedErrors) {
  // The four replies answer the four calls below in this order, so a call added or moved between
  // them shifts the replies of the later ones.
  runner
      .then(testing::FakeCommandRunner::ok(R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})"))
      .then(testing::FakeCommandRunner::fails(kRunnerError))
      .then(testing::FakeCommandRunner::ok(""))
      .then(
          testing::FakeCommandRunner::ok(R"({"format":{"tags":{"creation_time":"2019-10-05 04:03:22Z"}}})"));
  const auto ok = FfprobeFormatTags(tools, "/clips/a b.mov");
  const auto failed = FfprobeFormatTags(tools, "/clips/a.mov");
  const auto empty = FfprobeFormatTags(tools, "/clips/a.mov");
  const auto notRfc3339 = FfprobeFormatTags(tools, "/clips/a.mov");
  EXPECT_EQ(console.takeOut(), "") << "the tags query prints nothing";

  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Format.Tags.CreationTime.unixSeconds(), 1570248202);
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_EQ(runner.calls[0],
            (std::vector<std::string>{"/opt/ff/ffprobe", "-v", "quiet", "/clips/a b.mov", "-print_format",
                                      "json", "-show_entries", "stream_tags:format_tags"}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "command error: " + kRunnerError);
  ASSERT_FALSE(empty.has_value());
  // A run that succeeds with no output is not taken as a document without tags; the empty text
  // fails to parse.
  EXPECT_EQ(empty.error().message.rfind("Unmarshal json error: ", 0), 0u) << empty.error().message;
  ASSERT_FALSE(notRfc3339.has_value());
  EXPECT_EQ(notRfc3339.error().message.rfind("Unmarshal json error: ", 0), 0u);
}

// Why a query failed, as a value: ffprobe, told to be quiet, exiting 1
// without a word; a creation time that is no RFC 3339 time, with its text
// and field.
TEST_F(ProbeQueryTest, CausesOfAFailedQuery) {
  // Changes only the exit status and keeps the error text the same, so the status alone can make
  // the difference between these cases.
  const auto failedWith = [](int status) {
    testing::FakeCommandRunner::Reply reply = testing::FakeCommandRunner::fails(kRunnerError);
    reply.failure->status = status;
    return reply;
  };
  const struct {
    testing::FakeCommandRunner::Reply reply;
    bool quiet;
    std::string unreadableTime;  // the subject, when that is the cause
  } cases[] = {
      {failedWith(1), true, ""},
      {failedWith(3), false, ""},
      {failedWith(128 + 9), false, ""},
      {testing::FakeCommandRunner::ok(R"({"format":{"tags":{"creation_time":"2006-10-29 14:33:55"}}})"), false,
       R"("2006-10-29 14:33:55" in format.tags.creation_time)"},
      {testing::FakeCommandRunner::ok(R"({"streams":[{},{"tags":{"creation_time":"x"}}]})"), false, R"("x" in streams[1].tags.creation_time)"},
      {testing::FakeCommandRunner::ok(R"({"format":{"tags":{"creation_time":5}}})"), false, ""},
      {testing::FakeCommandRunner::ok(R"({"format":)"), false, ""},
  };
  for (const auto& c : cases) {
    runner.then(c.reply);
    const auto tags = FfprobeFormatTags(tools, "/clips/a.mov");
    ASSERT_FALSE(tags.has_value());
    EXPECT_EQ(tags.error().causedBy(kQuietProbeFailure), c.quiet) << tags.error().message;
    // A number in the time field and a document that breaks off fail too, but neither counts as an
    // unreadable time. That cause needs a text that is no valid time, and the subject then quotes
    // the text with its path.
    EXPECT_EQ(tags.error().causedBy(kUnreadableRecordingTime), !c.unreadableTime.empty()) << tags.error().message;
    EXPECT_EQ(tags.error().subject, c.unreadableTime) << tags.error().message;
  }
  // The frame rate query sorts its failures the same way: status 1 is the quiet failure, status 2
  // is not.
  runner.then(failedWith(1)).then(failedWith(2));
  // Each failure is echoed on standard output too.
  const auto quiet = FfprobeGetFramerate(tools, "/clips/a.mov");
  const auto other = FfprobeGetFramerate(tools, "/clips/a.mov");
  ASSERT_FALSE(quiet.has_value());
  EXPECT_TRUE(quiet.error().causedBy(kQuietProbeFailure));
  ASSERT_FALSE(other.has_value());
  EXPECT_FALSE(other.error().causedBy(kQuietProbeFailure));
}

TEST_F(ProbeQueryTest, CreationTimeIsPresentedInTheTzZone) {
  const struct {
    const char* tags;
    // Whole hours east of UTC; negative values lie to the west.
    std::int64_t tzDiff;
    const char* text;
    std::int64_t unix;
  } cases[] = {
      {R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})", 10, "2019-10-05 14:03:22 +1000 TZ",
       1570248202},
      {R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})", 0, "2019-10-05 04:03:22 +0000 TZ",
       1570248202},
      {R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22Z"}}})", -5, "2019-10-04 23:03:22 -0500 TZ",
       1570248202},
      {R"({"format":{"tags":{"creation_time":"2019-10-05T12:03:22+08:00"}}})", 10,
       "2019-10-05 14:03:22 +1000 TZ", 1570248202},
      {R"({"format":{"tags":{"creation_time":"2019-10-05T04:03:22.500000Z"}}})", 10,
       "2019-10-05 14:03:22.5 +1000 TZ", 1570248202},
      {R"({"format":{"tags":{}}})", 10, "0001-01-01 10:00:00 +1000 TZ", -62135596800},
  };
  for (const auto& c : cases) {
    runner.then(testing::FakeCommandRunner::ok(c.tags));
    const auto recorded = getCreationTime(tools, "/clips/a.mov", c.tzDiff);
    ASSERT_TRUE(recorded.has_value()) << c.tags;
    // The offset changes the text and not the instant. 04:03:22 UTC reads 14:03:22 at +10, and at
    // -5 it falls on the evening before. An offset in the recorded time is not shown:
    // 12:03:22+08:00 also reads 14:03:22 +1000. Zeros at the end of a fraction are dropped, so
    // .500000 becomes .5.
    EXPECT_EQ(recorded->text(), c.text);
    // Counts whole seconds, so the half second is not seen here. Without a creation time the query
    // still succeeds and gives the start of year 1, which is -62135596800 and reads 10:00:00 at
    // +10.
    EXPECT_EQ(recorded->unixSeconds(), c.unix);
  }
}

TEST_F(ProbeQueryTest, CreationTimeErrors) {
  runner.then(testing::FakeCommandRunner::fails(kRunnerError));
  const auto failed = getCreationTime(tools, "/clips/a.mov", 10);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "command error: " + kRunnerError);

  // No reply is queued for this call. The offset is checked before ffprobe is run, so the count
  // below stays at the one query made above.
  const auto absurd = getCreationTime(tools, "/clips/a.mov", std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(absurd.has_value());
  EXPECT_EQ(absurd.error().message, "time zone offset of 9223372036854775807 hours is out of range");
  EXPECT_EQ(runner.calls.size(), 1u) << "no query for an impossible zone";
}

TEST(ProbeRealTool, ReadsCreationTimeAndRateOfAGeneratedVideo) {
  TempDir dir;
  const std::string video = dir.file("-recorded.mp4");
  // The source runs at 25 frames a second and the time is written into the file's metadata; both
  // must come back from the queries below.
  testing::makeVideo(video, 1, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                     "testsrc=size=160x120:rate=25");
  // Starts real programs, unlike the fake runner above, so this test needs ffprobe on the machine.
  ProcessRunner runner;
  testing::RecordingConsole console;
  const MediaTools tools{runner, "ffprobe", "ffmpeg", console};
  // A relative path beginning with "-" still names the file.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto rate = FfprobeGetFramerate(tools, "-recorded.mp4");
  const auto recorded = getCreationTime(tools, "-recorded.mp4", 10);
  // The current directory belongs to the whole process. It is put back before the first ASSERT,
  // because a failed one returns at once and would leave later tests running in the temporary
  // folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(rate.has_value()) << rate.error().message;
  EXPECT_EQ(*rate, "25/1");
  ASSERT_TRUE(recorded.has_value()) << recorded.error().message;
  EXPECT_EQ(recorded->text(), "2019-10-05 14:03:22 +1000 TZ");
}

}  // namespace
}  // namespace virove
