// Batch mode: the CSV list read whole, rows in file order, bad rows skipped.
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/fake_tools.h"
#include "test_support/media_check.h"
#include "test_support/process.h"

namespace virove {
namespace {

using testing::FakeTools;
using testing::logMessages;
using testing::TempDir;

// Picks the messages whose raw line has the error level. The two lists are walked by one index, so
// this works only while entry i of both comes from the same line of standard error; a message
// spread over several lines would shift the pairs.
std::vector<std::string> errorMessages(const std::string& err) {
  std::vector<std::string> out;
  const auto all = logMessages(err);
  const auto rawLines = testing::lines(err);
  for (std::size_t i = 0; i < rawLines.size() && i < all.size(); ++i) {
    if (rawLines[i].find(" level=error ") != std::string::npos) {
      out.push_back(all[i]);
    }
  }
  return out;
}

TEST(BatchE2E, RowsInFileOrderWithBadRowsSkipped) {
  TempDir dir;
  const std::string list = dir.write("list.csv",
                                     "input,from,to,size\r\n"
                                     "\"/v/with, comma.mp4\",0:1.000000,0:3.000000,2\r\n"
                                     "\r\n"
                                     "/v/short.mp4,0:1.000000\r\n"
                                     "/v/b.mp4,0:0.000000,0:2.000000, 5\r\n"
                                     "/v/c.mp4,0:2.000000,0:6.000000,1,extra,fields\r\n");
  FakeTools fakes;
  // The cut and size options hold values that would not parse. The run still succeeds because each
  // row brings its own.
  const auto run = fakes.run({"-batch", "-input", list, "-target", "/out/clip.mp4", "-cut-from=9:9.000000",
                              "-cut-to=bad", "-size=bad"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Error lines in file order: the header, a clip's font notice, the short
  // row, the blank before the size, the last clip's font notice.
  EXPECT_EQ(errorMessages(run.err),
            (std::vector<std::string>{
                "CSV record 'input' parse target size (size) failed skip",
                "cannot get font file in OS, skip detect to continue, god bless",
                "CSV record on line 4 has 2 field(s), 4 needed (input, cut-from, cut-to, size), skip",
                "CSV record '/v/b.mp4' parse target size ( 5) failed skip",
                "cannot get font file in OS, skip detect to continue, god bless",
            }));

  const auto calls = fakes.ffmpegCalls();
  // Five records, of which the header, the short row and the one with " 5" are skipped before
  // ffmpeg is started.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][2], "0:1.000000");
  EXPECT_EQ(calls[0][4], "/v/with, comma.mp4");
  // Size 2 over 3 - 1 = 2 s is 2 * 8192 / 2 = 8192. The second clip is 1 * 8192 / (6 - 2) = 2048.
  EXPECT_EQ(calls[0][12], "8192K");
  EXPECT_EQ(calls[0][14], "2.000000");
  // Both clips go to the one target, so the later one replaces the earlier.
  EXPECT_EQ(calls[0][17], "/out/clip.mp4");
  EXPECT_EQ(calls[1][4], "/v/c.mp4");
  EXPECT_EQ(calls[1][12], "2048K");
  EXPECT_EQ(calls[1][14], "4.000000");
  EXPECT_EQ(calls[1][17], "/out/clip.mp4");
  // Skipped rows write nothing to standard output: there is one block per clip made.
  EXPECT_EQ(run.out,
            "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n"
            "Dump frameRate result: 30/1\n\nYou are running on an OS other than Windows\n");
}

TEST(BatchE2E, ListFailuresEndTheRunBeforeAnyClip) {
  TempDir dir;
  // The first row is well formed and the fault sits in the second, so an empty call list shows
  // that the whole file is parsed before any clip starts. The stray quote follows the four
  // characters /v/b, hence column 5.
  const std::string quoting =
      dir.write("quoting.csv", "/v/a.mp4,0:1.000000,0:3.000000,2\n/v/b\"c.mp4,0:1.000000,0:2.000000,1");
  const std::string unclosed =
      dir.write("unclosed.csv", "/v/a.mp4,0:1.000000,0:3.000000,2\n\"/v/b.mp4,0:1.000000\n");
  // A missing file fails on opening, while a folder can be opened and fails only on reading, so
  // the two messages start differently.
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {quoting, "read CSV failed: parse error on line 2, column 5: bare \" in non-quoted field\n"},
      {unclosed,
       "read CSV failed: parse error on line 2, column 1: extraneous or missing \" in quoted field (the "
       "quote opened "
       "here is never closed)\n"},
      {dir.file("missing.csv"),
       "open CSV path failed: open " + dir.file("missing.csv") + ": no such file or directory\n"},
      {dir.path(), "read CSV failed: read " + dir.path() + ": is a directory\n"},
      {"", "open CSV path failed: open : no such file or directory\n"},
  };
  for (const auto& c : cases) {
    // New for each case, so the recorded calls belong to this run alone.
    FakeTools fakes;
    const auto run = fakes.run({"-batch", "-input", c.input, "-target", "/out/clip.mp4"});
    EXPECT_EQ(run.exitStatus, 1) << c.message;
    EXPECT_EQ(logMessages(run.err), std::vector<std::string>{c.message});
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_EQ(run.out, "");
  }
}

// Every row writes the one target: a target that is a row's input, under any
// name, would lose that recording to an earlier row's clip (or the row's
// own), so it is refused before the first row. Rows that never run do not count.
TEST(BatchE2E, ATargetThatIsARowsInputIsRefusedBeforeTheFirstRow) {
  TempDir dir;
  const std::string recording = dir.write("b.mp4", "the recording of row 2");
  const std::string other = dir.write("a.mp4", "the recording of row 1");
  // These names share no text with the row's input. A hard link cannot be resolved to another path
  // either, so the files themselves have to be compared, not their names.
  std::filesystem::create_symlink(recording, dir.file("b-link.mp4"));
  std::filesystem::create_hard_link(recording, dir.file("b-hard.mp4"));
  const std::string list = dir.write("list.csv",
                                     "input,from,to,size\n"
                                     "\"" + other + "\",0:0.000000,0:1.000000,1\n"
                                     "\"" + dir.path() + "/./b.mp4\",0:0.000000,0:1.000000,1\n");
  for (const std::string& target :
       {recording, dir.file("b-link.mp4"), dir.file("b-hard.mp4"), std::filesystem::relative(recording).string()}) {
    FakeTools fakes;
    // Had a row run, the fake ffmpeg would have written this text to the target, as the end of
    // this test shows, and the recordings read back below would differ.
    fakes.env["FAKE_FFMPEG_WRITE"] = "a clip";
    const auto run = fakes.run({"-batch", "-input", list, "-target", target});
    EXPECT_EQ(run.exitStatus, 1) << target;
    EXPECT_EQ(logMessages(run.err),
              std::vector<std::string>{"target " + target + " is the input " + dir.path() +
                                       "/./b.mp4 of the CSV row on line 3, refusing to write clips over it"});
    EXPECT_TRUE(fakes.calls().empty()) << "no row was started";
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(testing::readFile(recording), "the recording of row 2");
    EXPECT_EQ(testing::readFile(other), "the recording of row 1");
  }

  // A row that never runs (too few fields, a size that is no number) reads
  // nothing: the target may be its first field.
  const std::string skipped = dir.write("skipped.csv",
                                        "\"" + recording + "\",0:0.000000\n"
                                        "\"" + recording + "\",0:0.000000,0:1.000000,big\n"
                                        "\"" + other + "\",0:0.000000,0:1.000000,1\n");
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_WRITE"] = "a clip";
  const auto run = fakes.run({"-batch", "-input", skipped, "-target", recording});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // The first row has two fields and the second a size of "big", so only the third one runs.
  EXPECT_EQ(fakes.ffmpegCalls().size(), 1u);
  // The recording is overwritten here: it is named as input only by rows that never run, so it
  // does not block the target.
  EXPECT_EQ(testing::readFile(recording), "a clip");
}

TEST(BatchE2E, EmptyListOrHeaderOnlyMakesNoClip) {
  TempDir dir;
  FakeTools fakes;
  // No target is given, and the run still succeeds because no row gets as far as writing a clip.
  const auto empty = fakes.run({"-batch", "-input", dir.write("empty.csv", "")});
  EXPECT_EQ(empty.exitStatus, 0);
  EXPECT_EQ(empty.err, "");
  const auto header = fakes.run({"-batch", "-input", dir.write("header.csv", "input,from,to,size\n")});
  EXPECT_EQ(header.exitStatus, 0);
  // The header gets no special treatment. It is skipped like any row whose size is no number, and
  // it is reported the same way.
  EXPECT_EQ(logMessages(header.err),
            std::vector<std::string>{"CSV record 'input' parse target size (size) failed skip"});
  // Both runs share these fakes, so this covers the empty list as well as the header.
  EXPECT_TRUE(fakes.calls().empty());
}

TEST(BatchE2E, AFailingRowEndsTheRun) {
  TempDir dir;
  const std::string list =
      dir.write("list.csv", "/v/a.mp4,0:1.000000,0:3.000000,2\n/v/b.mp4,0:1.000000,0:2.000000,1\n");
  FakeTools fakes;
  fakes.env["FAKE_FFMPEG_EXIT"] = "1";
  const auto run = fakes.run({"-batch", "-input", list, "-target", "/out/clip.mp4"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(fakes.ffmpegCalls().size(), 1u);
  // rfind with position 0 tests for a prefix; the rest of the message is not compared.
  EXPECT_EQ(logMessages(run.err).back().rfind("ffmpegProcessVideo command error: exec failed: running ", 0),
            0u);
  // The second row's input appears nowhere, so the batch ended before reaching it.
  EXPECT_EQ(run.err.find("/v/b.mp4"), std::string::npos);
}

TEST(BatchE2E, RealClipsOneAfterAnotherIntoTheTarget) {
  TempDir dir;
  const std::string video = dir.file("source, one.mp4");
  testing::makeVideo(video, 5, {"-metadata", "creation_time=2019-10-05T04:03:22Z"},
                     "testsrc2=size=320x240:rate=25");
  const std::string target = dir.file("out.mp4");
  // The video's name contains a comma and has to be quoted. The row between the two clips has a
  // single field and must not stop the second clip.
  const std::string list =
      dir.write("list.csv", "\"" + video + "\",0:0.000000,0:3.000000,0.2\n" + "bad row\n" + "\"" + video +
                                "\",0:1.000000,0:2.000000,0.1\n");
  const auto run = testing::runVirove({"-batch", "-input", list, "-target", target, "-bin-ffprobe", "ffprobe",
                                       "-bin-ffmpeg", testing::kAdapter});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Counts the capital Y of "You are running", which the other lines on standard output do not
  // contain.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), 'Y'), 2) << "one host line per clip: " << run.out;
  const auto info = testing::probeMedia(target);
  ASSERT_TRUE(info.readable);
  // The last row runs from 1 s to 2 s and the first would have left 3 s. The tolerance is one
  // frame at 25 per second, 0.04 s, plus a little for rounding.
  EXPECT_NEAR(info.duration, 1.0, 1.0 / 25 + 1e-6) << "the target holds the last row's clip";
  const auto messages = logMessages(run.err);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "CSV record on line 2 has 1 field(s), 4 needed (input, cut-from, cut-to, size), skip"),
            messages.end());
}

TEST(BatchE2E, ARowTheEncoderMadeNothingOfStopsTheBatch) {
  TempDir dir;
  const std::string list = dir.write("list.csv",
                                     "/v/a.mp4,0:1.000000,0:3.000000,2\n"
                                     "/v/b.mp4,0:1.000000,0:3.000000,2\n");
  FakeTools fakes;
  // No failing exit status is set, so the row has to be judged by what the encoder wrote to
  // standard error.
  fakes.env["FAKE_FFMPEG_STDERR"] =
      "Output #0, mp4, to '/out/clip.mp4':\nOutput file is empty, nothing was encoded (check -ss / -t / -frames "
      "parameters if used)\n";
  const auto run = fakes.run({"-batch", "-input", list, "-target", "/out/clip.mp4"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(fakes.ffmpegCalls().size(), 1u) << "no row after the failed one";
  // The reported text stops before the encoder's hint in parentheses.
  EXPECT_EQ(logMessages(run.err).back(),
            "ffmpegProcessVideo command error: no result in /out/clip.mp4: the encoder reported \"Output file is "
            "empty, nothing was encoded\"");
}

}  // namespace
}  // namespace virove
