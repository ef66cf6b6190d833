// The lines virove-ffmpeg writes among ffmpeg's: written and read back the
// same, and told apart from everything else on the encoder's standard error.
#include "contract/driver_lines.h"

#include <gtest/gtest.h>

#include "encoder/size_plan.h"
#include "progress/encode_progress.h"

namespace virove {
namespace {

TEST(DriverLinesTest, EveryStageReadsBackAsWritten) {
  // The flag selects the wording, pass for true and attempt for false; number and total follow.
  // Zeros are accepted, and nine digits still read back, whereas the next test shows a ten-digit
  // number is no longer a stage.
  const EncodeStage stages[] = {
      {true, 1, 3}, {true, 2, 3}, {false, 3, 3}, {false, 1, 1}, {false, 0, 0}, {true, 999999999, 999999999}};
  for (const EncodeStage& stage : stages) {
    const std::string line = stageLine(stage);
    SCOPED_TRACE(line);
    ASSERT_EQ(line.back(), '\n');
    // The parser takes a record without its line end, while stageLine writes one, so it is cut off
    // here. The view points into line, which has to outlive it.
    const std::string_view record(line.data(), line.size() - 1);
    EXPECT_EQ(parseStageLabel(stageLabel(stage)), stage);
    const std::optional<DriverLine> read = parseDriverLine(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, DriverLine::Kind::Stage);
    EXPECT_EQ(read->text, stageLabel(stage));
    EXPECT_TRUE(isStageLine(record));
  }
  EXPECT_EQ(stageLine({true, 1, 3}), "virove-ffmpeg: pass 1/3\n");
  EXPECT_EQ(stageLine({false, 2, 3}), "virove-ffmpeg: attempt 2/3\n");
  // The driver's labels are these: each one reads back as its stage.
  EXPECT_EQ(parseStageLabel(encodeLabel(EncodeKind::FirstPass, 0)), (EncodeStage{true, 1, kMaxEncodes}));
  // encodeLabel counts from 0 and the label from 1, so index 2 reads back as attempt 3.
  EXPECT_EQ(parseStageLabel(encodeLabel(EncodeKind::Single, 2)), (EncodeStage{false, 3, kMaxEncodes}));
}

TEST(DriverLinesTest, NoticesAndOtherLinesOfTheDriver) {
  EXPECT_EQ(noticeLine("removed /c/.x, left by a run that was killed"),
            "virove-ffmpeg: note: removed /c/.x, left by a run that was killed\n");
  EXPECT_EQ(driverLine("clip of 10 bytes"), "virove-ffmpeg: clip of 10 bytes\n");
  // The prefix counts only with the blank after its colon; without it the line is not the driver's
  // at all. A malformed stage is still a driver line, but of kind Other, with its text kept down
  // to a trailing blank.
  const struct {
    std::string line;
    std::optional<DriverLine::Kind> kind;
    std::string text;
  } cases[] = {
      {"virove-ffmpeg: note: fell back to libx264", DriverLine::Kind::Notice, "fell back to libx264"},
      {"virove-ffmpeg: note: ", DriverLine::Kind::Other, "note: "},  // a notice of nothing is none
      {"virove-ffmpeg: clip of 10 bytes", DriverLine::Kind::Other, "clip of 10 bytes"},
      {"virove-ffmpeg: pass 1/2 ", DriverLine::Kind::Other, "pass 1/2 "},
      {"virove-ffmpeg: pass 1234567890/2", DriverLine::Kind::Other, "pass 1234567890/2"},
      {"virove-ffmpeg: attempt /3", DriverLine::Kind::Other, "attempt /3"},
      {"virove-ffmpeg: attempt 1/2/3", DriverLine::Kind::Other, "attempt 1/2/3"},
      {"virove-ffmpeg:pass 1/2", std::nullopt, ""},
      {"frame=1 time=00:00:01.00", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<DriverLine> read = parseDriverLine(c.line);
    // Asserted, not just expected, because the branch below dereferences c.kind whenever a line
    // was read.
    ASSERT_EQ(read.has_value(), c.kind.has_value());
    if (read) {
      EXPECT_EQ(read->kind, *c.kind);
      EXPECT_EQ(read->text, c.text);
    }
  }
}

// What the driver writes is what virove's progress reader takes.
TEST(DriverLinesTest, TheProgressReaderTakesTheDriversLines) {
  EncoderReportReader reader;
  EXPECT_TRUE(reader.feed(stageLine({true, 2, 3})));
  EXPECT_EQ(reader.stage(), "pass 2/3");
  EXPECT_TRUE(reader.feed(noticeLine("removed x")));
  // The notice loses its "note: " mark but keeps the program's name.
  EXPECT_EQ(reader.takeNotices(), std::vector<std::string>{"virove-ffmpeg: removed x"});
  // A plain driver line is not taken by the reader and leaves the last stage in place.
  EXPECT_FALSE(reader.feed(driverLine("clip of 10 bytes")));
  EXPECT_EQ(reader.stage(), "pass 2/3");
}

}  // namespace
}  // namespace virove
