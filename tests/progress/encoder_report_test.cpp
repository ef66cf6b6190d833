/*
 * Checks what an EncoderReport makes of an encoder's standard error, handed over piece by piece.
 * After a run that seemed to succeed, problem() says whether the output really holds a result,
 * going by the text and by the file itself. After a failed run, explain() adds the known causes
 * found in the text to an Error.
 */
#include "progress/encoder_report.h"

#include <vector>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

// The lines that show ffmpeg opened an output. Only with them is a missing or empty file held
// against the run; without them the same missing file passes.
constexpr const char* kOpened = "Output #0, mp4, to 'out.mp4':\n  Stream #0:0: Video: h264\n";

TEST(EncoderReport, ReportsOfAnEncoderThatWroteNothing) {
  TempDir dir;
  const std::string written = dir.write("written.mp4", "not empty");
  const std::string empty = dir.write("empty.mp4", "");
  const std::string missing = dir.file("missing.jpg");
  // wantVideo tells a clip from a still. A final frame=0 fails the clip but not the still. The
  // last count decides: 3 and then 0 is a failure, 0 and then 25 is not.
  const struct {
    std::string stderrText;
    std::string output;
    bool wantVideo;
    const char* problem;  // nullptr: a result
  } cases[] = {
      // A clip that got a header but no frame: the last progress report.
      {std::string(kOpened) + "frame=    3 fps=0.0\rframe=    0 fps=0.0 q=0.0 Lsize=       0kB\r\n", written, true,
       "the encoder wrote no video frame (frame=0)"},
      {std::string(kOpened) + "frame=    0 fps=0.0\rframe=   25 fps=0.0 q=-1.0 Lsize=      12kB\n", written, true,
       nullptr},
      // A still frame needs no frame count; nothing encoded is said outright.
      {std::string(kOpened) + "frame=    0 fps=0.0 q=0.0 Lsize=N/A\r\n", written, false, nullptr},
      {std::string(kOpened) + "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)",
       missing, false, "the encoder reported \"Output file is empty, nothing was encoded\""},
      // The file itself, once ffmpeg said it opened an output.
      {kOpened, missing, false, "no such file or directory"},
      {kOpened, empty, false, "the file is empty"},
      {kOpened, "/dev/null", true, nullptr},
      // A stand-in that reports nothing is taken at its exit status.
      {"", missing, true, nullptr},
      {"some other text\n", missing, true, nullptr},
  };
  for (const auto& c : cases) {
    EncoderReport report;
    // Fed in small pieces, as a pipe delivers them.
    for (std::size_t i = 0; i < c.stderrText.size(); i += 7) {
      // observer() gives the function that takes the pieces. The 7-byte steps split words and
      // counts.
      report.observer()(std::string_view(c.stderrText).substr(i, 7));
    }
    const auto problem = report.problem(c.output, c.wantVideo);
    if (c.problem == nullptr) {
      // The streamed part runs only when the check fails, so an empty problem is not dereferenced.
      EXPECT_FALSE(problem.has_value()) << c.stderrText << " -> " << *problem;
    } else {
      ASSERT_TRUE(problem.has_value()) << c.stderrText;
      EXPECT_EQ(*problem, "no result in " + c.output + ": " + c.problem);
    }
  }
}

// The causes a failed encode's standard error tells, however it arrives.
TEST(EncoderReport, CausesOfAFailedEncode) {
  // Causes are compared by address, so they must be the shared constants themselves. The subject
  // is the detail that goes with a cause: for a clip that is too small, the least size in bytes,
  // "13620". The same sentence without its number gives neither a cause nor a subject.
  const struct {
    std::string stderrText;
    std::vector<const ErrorCause*> causes;
    std::string subject;
  } cases[] = {
      {"Unrecognized option 'allow_sw'.\nError splitting the argument list: Option not found\n", {&kNoVideoToolbox}, ""},
      {"[vost#0:0 @ 0x1] Unknown encoder 'h264_videotoolbox'", {&kNoVideoToolbox}, ""},
      {"[vost#0:0 @ 0x1] Unknown encoder 'libx264'\n", {}, ""},
      {"[NULL @ 0x1] Unable to find a suitable output format for 'still.xyz'\r\n", {&kNoOutputFormat}, ""},
      {"virove-ffmpeg: refusing to encode: ffmpeg has no output format for the target clip.xyz (it picks one by "
       "the name's extension)\n",
       {&kNoOutputFormat}, ""},
      {"virove-ffmpeg: refusing to encode: the smallest this clip can take with libx264 is 13620 bytes (11K over "
       "10.000000 s), more than the 10000 bytes of 8K; it holds 300 frames of 1280x720\n",
       {&kClipTooSmall}, "13620"},
      {"the smallest this clip can take with libx264 is\n", {}, ""},
      {"Conversion failed!\n", {}, ""},
  };
  for (const auto& c : cases) {
    // Single bytes, pieces of five and the whole text at once must lead to the same causes.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, c.stderrText.size()}) {
      EncoderReport report;
      for (std::size_t at = 0; at < c.stderrText.size(); at += piece) {
        report.take(std::string_view(c.stderrText).substr(at, piece));
      }
      Error error{"exec failed", ErrorKind::ToolFailed};
      // Several texts do not end in a newline where it would close the last line, as with
      // 'h264_videotoolbox', so explain has to look at an unfinished line too.
      report.explain(error);
      EXPECT_EQ(error.causes, c.causes) << c.stderrText << " in pieces of " << piece;
      EXPECT_EQ(error.subject, c.subject) << c.stderrText;
    }
  }
}

}  // namespace
}  // namespace virove
