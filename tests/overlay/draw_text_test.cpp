/*
 * Checks the ffmpeg filter text that draws a running clock and a signature over the video, along
 * with the optional crop in front of it and the choice of font file. The pieces are plain strings
 * joined without further separators: cropPrefix ends in a comma and space, and the font options
 * end in a colon and space, or either is empty.
 */
#include "overlay/draw_text.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support/recording_console.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

TEST(OverlayText, ClockAndSignatureFormat) {
  // The clock is the frame time added to the given start in seconds. In the filter text each colon
  // inside %{...} has one backslash, so ffmpeg does not take it for an option separator.
  const std::string clock = overlayText(true, "", {1570248202}, "30/1");
  EXPECT_EQ(clock,
            "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248202}': r=30/1: x=(w-1.1*tw): "
            "y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), drawtext=text='by ZOBRIK': r=30/1: "
            "x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40");
  // The font options must appear in both drawtext filters, and a start before 1970 keeps its minus
  // sign.
  EXPECT_EQ(overlayText(true, "fontfile=/Library/Fonts/Arial.ttf: ", {-62135596800 + 65}, "1"),
            "drawtext=fontfile=/Library/Fonts/Arial.ttf: expansion=normal: "
            "text='%{pts\\:localtime\\:-62135596735}': r=1: x=(w-1.1*tw): y=h-(1.5*lh): "
            "fontcolor=orange: fontsize=(h/30), drawtext=fontfile=/Library/Fonts/Arial.ttf: "
            "text='by ZOBRIK': r=1: x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40");
}

TEST(OverlayText, MacOsExampleWithCropClockAndFont) {
  Config config;
  config.IsCropVideoEnable = true;
  config.CropVideo = {"10", "20", "50", "100"};
  // Crop comes first because ffmpeg applies filters in order, so the text is placed and sized by
  // the cropped frame.
  EXPECT_EQ(
      cropPrefix(config) + overlayText(true, "fontfile=/Library/Fonts/Arial.ttf: ", {1570248202}, "30/1"),
      "crop=50:100:10:20, drawtext=fontfile=/Library/Fonts/Arial.ttf: expansion=normal: "
      "text='%{pts\\:localtime\\:1570248202}': r=30/1: x=(w-1.1*tw): y=h-(1.5*lh): fontcolor=orange: "
      "fontsize=(h/30), drawtext=fontfile=/Library/Fonts/Arial.ttf: text='by ZOBRIK': r=30/1: x=(w-tw)-2: "
      "y=3: fontcolor=gray@0.4: fontsize=40");
}

TEST(OverlayText, SignatureOnlyFormat) {
  const std::string signature = overlayText(false, "", {1570248202}, "1");
  EXPECT_EQ(signature, "drawtext=text='by ZOBRIK': r=1: x=(w-tw)-2: y=3: fontcolor=gray@0.4: fontsize=40");
}

TEST(CropPrefix, WidthHeightThenPosition) {
  Config config;
  EXPECT_EQ(cropPrefix(config), "");
  config.IsCropVideoEnable = true;
  // The setting holds x, y, width, height, while ffmpeg's crop wants width:height:x:y.
  config.CropVideo = {"10", "20", "50", "100"};
  EXPECT_EQ(cropPrefix(config), "crop=50:100:10:20, ");
  // Values are pasted in as they stand, spaces and empty ones included.
  config.CropVideo = {" 1", "", "w", "h"};
  EXPECT_EQ(cropPrefix(config), "crop=w:h: 1:, ");
}

TEST(FontOptions, MacOsFlavourNamesTheFoundFileButLogsTheFirstName) {
  testing::TempDir dir;
  testing::RecordingConsole console;
  // Arial.ttf is never written, so the search has to move on to the second candidate.
  const std::string second = dir.write("Arial Unicode.ttf", "font");
  const Expected<std::string> opts = fontfileOptions(HostFlavour::Darwin, {dir.file("Arial.ttf"), second});
  const std::string log = console.takeErr();
  ASSERT_TRUE(opts.has_value());
  EXPECT_EQ(*opts, "fontfile=" + second + ": ");
  EXPECT_NE(log.find("Running on MAC, set font file to /Library/Fonts/Arial.ttf"), std::string::npos);
}

TEST(FontOptions, OtherFlavourNeverNamesAFontFile) {
  testing::TempDir dir;
  testing::RecordingConsole console;
  const std::string font = dir.write("arial.ttf", "font");
  EXPECT_EQ(fontfileOptions(HostFlavour::Other, {font}).value(), "");
  std::string log = console.takeErr();
  EXPECT_NE(log.find("Running on other OS, not set font file=" + font), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot get font file"), std::string::npos);

  // This relies on the Windows path not existing where the test runs.
  EXPECT_EQ(fontfileOptions(HostFlavour::Other, fontCandidates(HostFlavour::Other)).value(), "");
  log = console.takeErr();
  EXPECT_NE(log.find("cannot get font file in OS, skip detect to continue, god bless"), std::string::npos);
  EXPECT_NE(log.find("Running on other OS, not set font file=\""), std::string::npos) << log;
}

TEST(FontOptions, CandidatesPerFlavour) {
  EXPECT_EQ(fontCandidates(HostFlavour::Darwin),
            (std::vector<std::string>{"/Library/Fonts/Arial.ttf", "/Library/Fonts/Arial Unicode.ttf"}));
  EXPECT_EQ(fontCandidates(HostFlavour::Other), (std::vector<std::string>{"C:\\Windows\\Fonts\\arial.ttf"}));
}

}  // namespace
}  // namespace virove
