/*
 * Checks the advice printed after a failed run, going from a simulated failure to the exact hint
 * lines. context() describes the run, runFailure() drives the clip or still code with scripted
 * tool replies until it ends in an error, and failureHints() gets that error with the description.
 * Replies are used up in order, so a script must follow the run: frame rate, tags, encode. Further
 * tests cover the faults of a batch list's rows, the usage summary, and the suggestion for a
 * mistyped option with the edit distance.
 */
#include "cli/hints.h"

#include <gtest/gtest.h>

#include "cli/entry.h"
#include "cli/option_registration.h"
#include "clip/capture.h"
#include "clip/transcode.h"
#include "config/config.h"
#include "config/options.h"
#include "encoder/size_plan.h"
#include "encoder/target_format.h"
#include "test_support/fake_runner.h"
#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;
using testing::kRecordingTimeTags;
using testing::kToolFailure;

// A single-clip run with an input given, as most failing runs are.
HintContext context(std::string ffmpeg, std::string ffprobe) {
  // These values are sound together, a cut from 0 to 1 second with a size of 1, so a test that
  // changes one field knows which fault the hint is about. The two path states are set by hand and
  // need no real files.
  HintContext c;
  c.ffmpegBin = std::move(ffmpeg);
  c.ffprobeBin = std::move(ffprobe);
  c.inputPath = "a.mp4";
  c.targetPath = "out.mp4";
  c.cutFrom = "0:0.000000";
  c.cutTo = "0:1.000000";
  c.size = "1";
  c.input = PathState::File;
  c.target = PathState::Missing;
  return c;
}

// The tool replies a clip's run gets: the frame-rate query, the tags query
// and the encode, each answering in turn.
const Fake::Reply kRate = Fake::ok("30/1");
const Fake::Reply kTags = Fake::ok(kRecordingTimeTags);

// A tool run that ended with `status` (128 + a signal for one a signal
// ended), its standard error `stderrText`, as the runner gives it.
Fake::Reply endsWith(int status, std::string stderrText = {}) {
  // The text of the failure is the same for every status, so cases built with this differ only in
  // the status and the standard error.
  Fake::Reply reply = Fake::fails(kToolFailure, std::move(stderrText));
  // The status matters to the hints: an ffprobe that ends with 1 on an existing file is taken to
  // have found no video, while 137 (128 + 9, killed by a signal) gets no hint.
  reply.failure->status = status;
  return reply;
}

// An encode that failed (exit status 1) after writing `stderrText`.
Fake::Reply encodeFails(std::string stderrText = {}) { return endsWith(1, std::move(stderrText)); }

// A program the runner did not find, as it words it.
Fake::Reply notFound(std::string text, std::string program) {
  Fake::Reply reply;
  // The kind and the program name are what a hint for a missing tool goes by. The program has to
  // equal the ffmpeg or ffprobe of the context, otherwise there is no hint.
  reply.failure = Error{std::move(text), ErrorKind::ToolMissing, std::move(program)};
  return reply;
}

// The error the run of `c` ends in when its tools answer `replies` in turn:
// the size as the entry reads it, then the clip (or still) as its driver
// makes it.
Error runFailure(const HintContext& c, std::vector<Fake::Reply> replies) {
  // The size is read before any tool runs, so cases with an unreadable size need no replies. A
  // still has no use for a size, and a bad one is ignored for it.
  Expected<double> size = parseTargetSize(c.size);
  if (!c.screenshot && !size) {
    return std::move(size).error();
  }
  Fake runner;
  // All replies are queued before the run starts. A case that is meant to fail early lists only
  // the replies used up to that point.
  for (Fake::Reply& reply : replies) {
    runner.then(std::move(reply));
  }
  testing::RecordingConsole console;  // the drivers' log lines, kept from the test's output
  const MediaTools tools{runner, c.ffprobeBin, c.ffmpegBin, console};
  ClipJob job;
  job.inputFile = c.inputPath;
  job.outputFile = c.targetPath;
  job.cutFrom = c.cutFrom;
  // A still is a single moment, so its end is its start, whatever end the context gives.
  job.cutTo = c.screenshot ? c.cutFrom : c.cutTo;
  // The 0 is reached only by a still whose size could not be read; a clip in that state has
  // already returned above.
  job.targetSize = size ? *size : 0;
  job.printTimestamp = true;
  job.config = parseConfig(Options{});
  MaybeError failed = c.screenshot ? screenshot(tools, job) : process2(tools, job);
  // A run that succeeds means the case is scripted wrongly. The empty Error lets the calling loop
  // go on to its other cases instead of dereferencing an empty result.
  if (!failed) {
    ADD_FAILURE() << "the run did not fail";
    return Error{};
  }
  return std::move(*failed);
}

// virove-ffmpeg's line refusing a size below the 13620 bytes a 10 s clip of
// 300 frames of 1280x720 takes, as it writes it on its standard error.
std::string tooSmallLine() {
  // The numbers belong together: 8 kbit/s over 10 s is 8000 * 10 / 8 = 10000 bytes, the size asked
  // for, which is below the 13620 needed. The 30 frames a second over 10 s make the 300 frames.
  TranscodeList list;
  list.length = "10.000000";
  list.bitrate = "8K";
  ClipShape shape;
  shape.askedSeconds = 10;
  shape.frameRate = 30;
  shape.width = 1280;
  shape.height = 720;
  shape.mayShrink = false;
  // Built with the encoder's own function instead of a copied sentence, so the hint is tested
  // against the wording that is really written.
  return "virove-ffmpeg: " + tooSmallRefusal("libx264", 13620, list, 10, 10000, shape) + "\n";
}

TEST(FailureHints, OneLinePerCause) {
  // The two contexts separate the wordings for a missing tool: a path with a slash "does not
  // exist", while a bare name is "not in the PATH directories". The odd name ffprobx shows that
  // the hint repeats the name that was given.
  const HintContext defaults = context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe");
  const HintContext bareNames = context("ffmpeg", "ffprobx");
  // The telling line stands between other output, so it has to be found inside the text and not
  // only at its start.
  const std::string noAllowSw =
      "  libpostproc    56.  6.100 / 56.  6.100\nUnrecognized option 'allow_sw'.\nError splitting the "
      "argument list: Option not found\n";
  // Two replies are enough, because a recording time that cannot be read ends the run before the
  // encode.
  const auto withTags = [](std::string tags) { return std::vector<Fake::Reply>{kRate, Fake::ok(std::move(tags))}; };
  // An empty hint list is a claim too: those failures must pass without advice. The time
  // "2006-10-29 14:33:55" fails for lack of the T and the zone that RFC 3339 asks for, and an
  // empty creation_time counts as a bad time, not as a missing one. JSON cut short gives no time
  // to quote, hence no hint. Both ways ffmpeg can reject the VideoToolbox encoder, by its option
  // or by its name, lead to the same line.
  const struct {
    std::string name;
    HintContext context;
    std::vector<Fake::Reply> replies;
    std::vector<std::string> hints;
  } cases[] = {
      {"ffprobe missing",
       defaults,
       {notFound("exec failed: running /usr/local/bin/ffprobe -v quiet a.mp4 -show_entries stream=r_frame_rate -of "
                 "compact=p=0:nk=1 -select_streams v:0 failed with stderr : start /usr/local/bin/ffprobe: no such file "
                 "or directory",
                 "/usr/local/bin/ffprobe")},
       {"hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare "
        "name "
        "such as -bin-ffprobe=ffprobe is looked up in PATH)"}},
      {"ffmpeg missing",
       defaults,
       {kRate, kTags,
        notFound("exec failed: running /usr/local/bin/ffmpeg -ss 0:0.000000 -i a.mp4 ... failed with stderr : start "
                 "/usr/local/bin/ffmpeg: no such file or directory",
                 "/usr/local/bin/ffmpeg")},
       {"hint: /usr/local/bin/ffmpeg does not exist; give the ffmpeg program with -bin-ffmpeg (a bare name "
        "such as -bin-ffmpeg=ffmpeg is looked up in PATH)"}},
      {"ffprobe not in PATH",
       bareNames,
       {notFound("exec failed: running ffprobx -v quiet a.mp4 failed with stderr : start ffprobx: executable file not "
                 "found in $PATH",
                 "ffprobx")},
       {"hint: no \"ffprobx\" in the PATH directories; give the ffprobe program's full path with "
        "-bin-ffprobe"}},
      {"no VideoToolbox: -allow_sw refused",
       bareNames,
       {kRate, kTags, encodeFails(noAllowSw)},
       {"hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264"}},
      {"no VideoToolbox: the encoder unknown",
       defaults,
       {kRate, kTags, encodeFails("[vost#0:0 @ 0x1] Unknown encoder 'h264_videotoolbox'\n")},
       {"hint: this ffmpeg has no h264_videotoolbox encoder (only macOS builds do); use -bin-ffmpeg "
        "virove-ffmpeg, which encodes with libx264"}},
      // A camera's recording time, in clip, still, batch and detect-time mode alike.
      {"recording time of the container",
       defaults,
       withTags(R"({"format":{"tags":{"creation_time":"2006-10-29 14:33:55"}}})"),
       {"hint: the recording time \"2006-10-29 14:33:55\" in format.tags.creation_time is not an RFC 3339 "
        "time (such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
        "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false"}},
      {"recording time of a stream",
       defaults,
       withTags(R"({"streams":[{"tags":{"creation_time":""}}]})"),
       {"hint: the recording time \"\" in streams[0].tags.creation_time is not an RFC 3339 time "
        "(such as 2019-10-05T04:03:22Z); a clip or still can do without it: start the clock with "
        "-force-start-timestamp=<unix seconds>, or leave the clock out with -print-time=false"}},
      {"tags cut short", defaults, withTags(R"({"format":)"), {}},
      // Failures with nothing to add.
      {"ffprobe ended by a signal", defaults, {endsWith(128 + 9)}, {}},
      {"another ffprobe missing",
       defaults,
       {notFound("exec failed: ... start /usr/bin/ffprobe: no such file or directory", "/usr/bin/ffprobe")},
       {}},
      // The kind decides, not the text.
      {"a failure worded as a missing tool",
       defaults,
       {Fake::fails("exec failed: running /usr/local/bin/ffprobe ... : start /usr/local/bin/ffprobe: no such file or "
                    "directory")},
       {}},
  };
  for (const auto& c : cases) {
    // The same context makes the error and explains it, as in a real run, so the two cannot drift
    // apart within a case.
    EXPECT_EQ(failureHints(runFailure(c.context, c.replies), c.context), c.hints) << c.name;
  }
}

// Used where the run stopped at an offset it could not read. The line explains the notation
// without saying which of the two offsets was wrong.
constexpr const char* kOffsetHint =
    "hint: offsets are written as seconds (95), minutes:seconds (1:35) or hours:minutes:seconds (1:01:35), "
    "each with a fraction if needed (1:35.5)";

// The common mistakes, each with the error it ends in today and the hint that
// names its cause.
TEST(FailureHints, CommonMistakes) {
  // ffprobe, told to be quiet, gives up on the input without a word.
  const std::vector<Fake::Reply> probeFails{endsWith(1)};
  // The encode fails without any output, so whatever hint follows must come from the context
  // alone.
  const std::vector<Fake::Reply> encoderFails{kRate, kTags, encodeFails()};
  // For cases where the words of the encoder decide, or where they must lose to a plainer cause.
  const auto encoderSays = [](std::string stderrText) {
    return std::vector<Fake::Reply>{kRate, kTags, encodeFails(std::move(stderrText))};
  };
  // Each case states only what differs from a sound run. The context is built anew for every call,
  // so no change leaks into another case.
  const auto run = [](auto change) {
    HintContext c = context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe");
    // No such file is needed: whether the input is missing, a folder or a file is told by the
    // context's path state, not looked up on disk.
    c.inputPath = "nosuch.mp4";
    change(c);
    return c;
  };
  // For cases where the context is sound and only the replies matter.
  const auto same = [](HintContext&) {};
  // When several causes fit, the user's own mistake wins: with no target given, the hint is about
  // the target even though ffmpeg also complained of allow_sw. Offsets are compared as times, not
  // text: 85 is before 1:30 because that is 90 seconds, and 90 equals 1:30.000000. In a batch the
  // input and size hints are withheld, while the one on offset notation stays. A path with a space
  // is quoted.
  const struct {
    std::string name;
    std::vector<Fake::Reply> replies;
    HintContext context;
    // Comparing the whole list also fails a case that gains a second hint, which keeps the advice
    // to one line per failure.
    std::vector<std::string> hints;
  } cases[] = {
      {"missing input", probeFails, run([](HintContext& c) { c.input = PathState::Missing; }),
       {"hint: nosuch.mp4 does not exist"}},
      {"folder as input", probeFails, run([](HintContext& c) { c.input = PathState::Folder; }),
       {"hint: nosuch.mp4 is a folder; -input takes a video file, or a camera's folder of recordings cut by the time "
        "on the clock (-cut-from 2019-10-05T14:32:05)"}},
      {"text file as input", probeFails, run(same),
       {"hint: ffprobe finds no video in nosuch.mp4; -input takes a video file"}},
      {"input with a space", probeFails,
       run([](HintContext& c) { c.inputPath = "my trip.mp4"; c.input = PathState::Missing; }),
       {"hint: \"my trip.mp4\" does not exist"}},
      {"no input", probeFails, run([](HintContext& c) { c.inputPath = ""; c.input = PathState::Unknown; }),
       {"hint: no -input given; name the video to cut, as in -input trip.mp4"}},
      {"input of another row in a batch", probeFails,
       run([](HintContext& c) { c.batch = true; c.input = PathState::Missing; }), {}},
      // virove-ffmpeg's refusal of a size too small: the least -size that
      // allows its bytes once the bitrate is rounded to whole kbit/s.
      {"a size too small for the clip", encoderSays(tooSmallLine()),
       run([](HintContext& c) { c.cutFrom = "0:05"; c.cutTo = "0:15"; c.size = "0.01"; }),
       {"hint: this clip cannot be made smaller than about 0.015 MB; ask for -size 0.015 or more, or cut a "
        "shorter clip"}},
      {"a size too small for a clip of a batch row", encoderSays(tooSmallLine()),
       run([](HintContext& c) { c.batch = true; }), {}},
      {"cut-to before cut-from", encoderFails,
       run([](HintContext& c) { c.cutFrom = "0:10.000000"; c.cutTo = "0:05.000000"; }),
       {"hint: cut-to (0:05.000000) is before cut-from (0:10.000000)"}},
      {"cut-to before cut-from, written short", encoderFails,
       run([](HintContext& c) { c.cutFrom = "1:30"; c.cutTo = "85"; }),
       {"hint: cut-to (85) is before cut-from (1:30)"}},
      {"cut-from equal to cut-to", encoderFails,
       run([](HintContext& c) { c.cutFrom = "90"; c.cutTo = "1:30.000000"; }),
       {"hint: cut-to is cut-from (1:30.000000), so the clip would be empty; give a later -cut-to"}},
      {"size 0", encoderFails, run([](HintContext& c) { c.size = "0"; }),
       {"hint: the size is a number of megabytes above 0, as in -size 5"}},
      {"size -1", encoderFails, run([](HintContext& c) { c.size = "-1"; }),
       {"hint: the size is a number of megabytes above 0, as in -size 5"}},
      {"size 5MB", {}, run([](HintContext& c) { c.size = "5MB"; }),
       {"hint: the size is a number of megabytes, as in -size 5"}},
      {"size left out", {}, run([](HintContext& c) { c.size = ""; }),
       {"hint: no -size given; the size is a number of megabytes, as in -size 5"}},
      {"bare run", {}, run([](HintContext& c) { c.size = ""; c.noArguments = true; }), {}},
      {"offset", {kRate, kTags}, run([](HintContext& c) { c.cutFrom = "1:3O"; }), {kOffsetHint}},
      {"offset in a batch row", {kRate, kTags}, run([](HintContext& c) { c.batch = true; c.cutTo = "1m"; }),
       {kOffsetHint}},
      {"target left out", encoderSays("Unrecognized option 'allow_sw'.\n"),
       run([](HintContext& c) { c.targetPath = ""; c.target = PathState::Unknown; }),
       {"hint: no -target given; name the clip to make, as in -target clip.mp4"}},
      {"still without a target", encoderFails, run([](HintContext& c) { c.targetPath = ""; c.screenshot = true; }),
       {"hint: no -target given; name the still to make, as in -target still.png"}},
      {"target is a folder",
       encoderSays("[out#0 @ 0x1] Unable to find a suitable output format for './.virove-ffmpeg-J8OlUh/encode-1'\n"),
       run([](HintContext& c) { c.targetPath = "clips"; c.target = PathState::Folder; }),
       {"hint: clips is a folder; -target takes a file name, as in -target clips/clip.mp4"}},
      {"still named .xyz", encoderSays("[NULL @ 0x1] Unable to find a suitable output format for 'still.xyz'\n"),
       run([](HintContext& c) { c.targetPath = "still.xyz"; c.screenshot = true; }),
       {"hint: ffmpeg writes the kind of file the target's name ends in; name a still .png or .jpg"}},
      {"clip named .xyz, refused by virove-ffmpeg",
       encoderSays("virove-ffmpeg: " + noOutputFormatMessage("clip.xyz") + "\n"),
       run([](HintContext& c) { c.targetPath = "clip.xyz"; c.encoderIsOurs = true; }),
       {"hint: ffmpeg writes the kind of file the target's name ends in; name a clip .mp4"}},
      {"no VideoToolbox, our encoder", encoderSays("Unrecognized option 'allow_sw'.\n"),
       run([](HintContext& c) { c.encoderIsOurs = true; }), {}},
      // Words of another cause in a tool's output keep the row out.
      {"offset words from a tool", encoderSays("Parse time error: ...\n"), run(same), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureHints(runFailure(c.context, c.replies), c.context), c.hints) << c.name;
  }
}

// A list row's faults in a single clip's words; the input only when asked
// to look at it.
TEST(RowFaults, InASingleClipsWords) {
  testing::TempDir dir;
  // An empty file will do, because the check asks only whether the input exists and is no folder;
  // it does not look for video inside.
  const std::string video = dir.write("a.mp4", "");
  // Two expectations for each row, without and with a look at the input. They differ only for the
  // missing file and the folder, and for the folder the input's fault comes first. The size nan is
  // read as a number, but every ordered comparison with it is false, so a bare test for size <= 0
  // would let it through.
  const struct {
    ListRow row;
    std::vector<std::string> faults;
    std::vector<std::string> withInput;
  } cases[] = {
      {{2, video, "0:1", "0:3", "1"}, {}, {}},
      {{3, video, "0:3", "0:1", "1"}, {"cut-to (0:1) is before cut-from (0:3)"},
       {"cut-to (0:1) is before cut-from (0:3)"}},
      {{4, video, "90", "1:30", "1"}, {"cut-to is cut-from (1:30), so the clip would be empty; give a later cut-to"},
       {"cut-to is cut-from (1:30), so the clip would be empty; give a later cut-to"}},
      {{5, video, "0:1", "0:3", "0"}, {"the size (0) is no number of megabytes above 0"},
       {"the size (0) is no number of megabytes above 0"}},
      {{6, video, "0:1", "0:3", "nan"}, {"the size (nan) is no number of megabytes above 0"},
       {"the size (nan) is no number of megabytes above 0"}},
      {{7, video, "0:1", "0:3", "much"}, {}, {}},  // no number: skipped with a line of its own
      {{8, video, "1m", "0:3", "1"},
       {"cut-from (1m) is no offset: offsets are written as seconds (95), minutes:seconds (1:35) or "
        "hours:minutes:seconds (1:01:35), each with a fraction if needed (1:35.5)"},
       {"cut-from (1m) is no offset: offsets are written as seconds (95), minutes:seconds (1:35) or "
        "hours:minutes:seconds (1:01:35), each with a fraction if needed (1:35.5)"}},
      {{9, dir.file("gone.mp4"), "0:1", "0:3", "1"}, {}, {dir.file("gone.mp4") + " does not exist"}},
      {{10, dir.path(), "0:3", "0:1", "1"}, {"cut-to (0:1) is before cut-from (0:3)"},
       {dir.path() + " is a folder; a row's input is a video file", "cut-to (0:1) is before cut-from (0:3)"}},
  };
  for (const auto& c : cases) {
    // Without the look, a missing file must go unmentioned, so the row for gone.mp4 has no fault
    // here.
    EXPECT_EQ(rowFaults(c.row, false), c.faults) << c.row.line;
    EXPECT_EQ(rowFaults(c.row, true), c.withInput) << c.row.line;
  }
}

// The row a batch to a file stopped at gets the single clip's hint with its
// line; the other hints stay as they are.
TEST(FailureHints, TheRowABatchStoppedAt) {
  testing::TempDir dir;
  // A real file that is no video: it exists, so the only complaint left about the input is that
  // ffprobe finds nothing in it.
  const std::string text = dir.write("notes.txt", "not a video");
  // The context of the whole batch: its input is the list itself, and the row it stopped at is
  // kept apart in failedRow.
  const auto batch = [](ListRow row) {
    HintContext c = context("/usr/local/bin/ffmpeg", "/usr/local/bin/ffprobe");
    c.batch = true;
    c.inputPath = "list.csv";
    c.failedRow = std::move(row);
    return c;
  };
  // The error of the row's own run, its tools answering `replies`.
  const auto rowRun = [](const HintContext& c, std::vector<Fake::Reply> replies) {
    // Works on a copy in which the row's values replace those of the batch. The error then comes
    // from the row's own run, while the hints are asked for with the batch context.
    HintContext run = c;
    run.inputPath = c.failedRow->input;
    run.cutFrom = c.failedRow->cutFrom;
    run.cutTo = c.failedRow->cutTo;
    run.size = c.failedRow->size;
    return runFailure(run, std::move(replies));
  };
  // Hints about the row begin with its line number. A missing tool has nothing to do with the row,
  // so that hint keeps its usual words even though a failed row is known.
  const struct {
    std::string name;
    std::vector<Fake::Reply> replies;
    HintContext context;
    std::vector<std::string> hints;
  } cases[] = {
      {"reversed offsets", {kRate, kTags, encodeFails()}, batch({4, text, "0:3", "0:1", "1"}),
       {"hint: the row on line 4: cut-to (0:1) is before cut-from (0:3)"}},
      {"missing input", {endsWith(1)}, batch({2, dir.file("gone.mp4"), "0:1", "0:3", "1"}),
       {"hint: the row on line 2: " + dir.file("gone.mp4") + " does not exist"}},
      {"no video in it", {endsWith(1)}, batch({3, text, "0:1", "0:3", "1"}),
       {"hint: the row on line 3: ffprobe finds no video in " + text + "; a row's input is a video file"}},
      {"an offset", {kRate, kTags}, batch({5, text, "1m", "0:3", "1"}),
       {"hint: the row on line 5: cut-from (1m) is no offset: offsets are written as seconds (95), minutes:seconds "
        "(1:35) or hours:minutes:seconds (1:01:35), each with a fraction if needed (1:35.5)"}},
      {"a tool that is missing, with a sound row",
       {notFound("exec failed: ... start /usr/local/bin/ffprobe: no such file or directory", "/usr/local/bin/ffprobe")},
       batch({2, text, "0:1", "0:3", "1"}),
       {"hint: /usr/local/bin/ffprobe does not exist; give the ffprobe program with -bin-ffprobe (a bare name such "
        "as -bin-ffprobe=ffprobe is looked up in PATH)"}},
  };
  for (const auto& c : cases) {
    // The context passed to failureHints names list.csv as input, so a hint that speaks of the
    // row's file must have taken it from failedRow.
    EXPECT_EQ(failureHints(rowRun(c.context, c.replies), c.context), c.hints) << c.name;
  }

  // Into a folder, the row's line carries the same words as its cause.
  const ListRow row{3, text, "0:1", "0:3", "1"};
  // The bare cause comes back, without "hint:" or a line number, since the caller puts it into a
  // line about that row.
  EXPECT_EQ(rowFailureCause(rowRun(batch(row), {endsWith(1)}), row),
            "ffprobe finds no video in " + text + "; a row's input is a video file");
  // The row is sound and its encode failed without output, so there is no fault to name and the
  // error's own message has to serve.
  Error encoder = rowRun(batch(row), {kRate, kTags, encodeFails()});
  EXPECT_EQ(rowFailureCause(encoder, row), encoder.message) << "no short line: the whole";
  // Once the error has a short form, that is preferred to the full message.
  encoder.brief = "ffmpegProcessVideo command error: Conversion failed! (ffmpeg, exit status 1)";
  EXPECT_EQ(rowFailureCause(encoder, row), encoder.brief);
}

TEST(FailureHints, UsageSummaryNamesTheCommandsANewUserNeeds) {
  const std::vector<std::string> summary = usageSummary("virove");
  // Must stop the test if the count is off, because the lines below index into the list. Only the
  // lines at 0, 2 and 4 are compared; the ones between may be reworded freely.
  ASSERT_EQ(summary.size(), 6u);
  EXPECT_EQ(summary[0], "usage: virove -input trip.mp4 -target clip.mp4 -cut-from 1:30 -cut-to 2:00 -size 20");
  // The seven spaces match the width of "usage: ", so the commands line up.
  EXPECT_EQ(summary[2], "       virove -screenshot -input trip.mp4 -target still.png -cut-from 1:30");
  EXPECT_EQ(summary[4], "       virove -help");
}

TEST(ClosestOption, OnlyWhenCloseToARegisteredName) {
  // One FlagSet serves all cases: each of them fails on its single argument, and only the
  // registered names are needed afterwards.
  Options values;
  FlagSet flags;
  registerOptions(flags, values);
  // Each command line's parse failure, as the parser gives it.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> hint;
  } cases[] = {
      {{"-cut-form"}, "hint: there is no option -cut-form; did you mean -cut-from?"},
      {{"-cutfrom"}, "hint: there is no option -cutfrom; did you mean -cut-from?"},
      {{"-inptu"}, "hint: there is no option -inptu; did you mean -input?"},
      {{"-szie"}, "hint: there is no option -szie; did you mean -size?"},
      {{"-targt"}, "hint: there is no option -targt; did you mean -target?"},
      {{"-screenshots"}, "hint: there is no option -screenshots; did you mean -screenshot?"},
      {{"-bin-ffmpge"}, "hint: there is no option -bin-ffmpge; did you mean -bin-ffmpeg?"},
      {{"-output"}, std::nullopt},
      {{"-x"}, std::nullopt},
      {{"-sz"}, std::nullopt},
      {{"-size"}, std::nullopt},
      {{"---input"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<FlagSet::Failure> failure = flags.parse(c.args);
    ASSERT_TRUE(failure) << c.args[0];
    // Works from the Failure itself, so the hint depends on why parsing failed and not just on the
    // spelling.
    EXPECT_EQ(closestOptionHint(*failure, flags.names()), c.hint) << failure->message;
  }
}

// Swaps of neighbouring letters are a common typing slip; counted as two replacements, cut-form
// would look as far from cut-from as an unrelated change.
TEST(EditDistance, CountsASwapAsOneEdit) {
  EXPECT_EQ(editDistance("", ""), 0u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  EXPECT_EQ(editDistance("cut-form", "cut-from"), 1u);
  // Two replacements (k to s, e to i) and one added g.
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(editDistance("size", "size"), 0u);
  EXPECT_EQ(editDistance("ab", "ba"), 1u);
  // Two letters that were swapped are not edited again. Dropping b and then swapping a and c would
  // take two steps, but that route is not counted, so the result is 3.
  EXPECT_EQ(editDistance("abc", "ca"), 3u);
}

}  // namespace
}  // namespace virove
