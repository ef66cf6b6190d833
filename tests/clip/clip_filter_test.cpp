#include "clip/clip_filter.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "test_support/recording_console.h"

namespace virove {
namespace {

// The filter text built for a clip of the recording `recorded` cut at `cutFrom`.
std::string clipFilter(const TimeValue& recorded, const std::string& cutFrom) {
  ClipJob job;
  job.inputFile = "/in.mp4";
  job.outputFile = "/out.mp4";
  job.cutFrom = cutFrom;
  job.cutTo = "2:00:00";
  job.flavour = HostFlavour::Other;
  const testing::RecordingConsole console;  // the lines it logs are not looked at here
  job.config = parseConfig(Options{});  // no forced start: the clock counts from `recorded`
  const Expected<DrawTextResult> built = detectMetadataAndGenerateTextOpts(job, ClipProbe{"30/1", recorded});
  EXPECT_TRUE(built.has_value()) << built.error().message;
  return built ? built->drawTextOpts : std::string();
}

// The clock's offset in a filter text: what stands between "localtime\:" and "}".
std::string clockOffsetIn(const std::string& filter) {
  const std::string head = "%{pts\\:localtime\\:";
  const std::size_t from = filter.find(head);
  if (from == std::string::npos) {
    return "(no clock)";
  }
  const std::size_t start = from + head.size();
  return filter.substr(start, filter.find('}', start) - start);
}

// A duration as ffmpeg reads the clock's offset ([-]S[.ffffff], the sign
// applying to the whole), in microseconds.
std::int64_t readAsFfmpegDoes(const std::string& text) {
  const bool negative = text.starts_with('-');
  const std::string digits = text.substr(negative ? 1 : 0);
  const std::size_t point = digits.find('.');
  std::int64_t micros = std::stoll(digits.substr(0, point)) * 1'000'000;
  if (point != std::string::npos) {
    micros += std::stoll((digits.substr(point + 1) + "000000").substr(0, 6));
  }
  return negative ? -micros : micros;
}

TEST(ClockStart, CarriesTheCutsMicroseconds) {
  const TimeValue recorded = TimeValue::fromUnix(1570248202, 0, Zone::fixed("TZ", 36000));
  const TimeValue yearOne;  // a recording without a time
  const struct {
    const TimeValue* base;
    const char* cutFrom;
    const char* offset;
  } cases[] = {
      // From 0 and at whole seconds the offset is the whole number it always was.
      {&recorded, "0:0.000000", "1570248202"},
      {&recorded, "0:25.000000", "1570248227"},
      {&recorded, "0:25.300000", "1570248227.300000"},
      {&recorded, "0:25.900000", "1570248227.900000"},
      {&recorded, "25.3", "1570248227.300000"},
      {&recorded, "1:02:03.1234567", "1570251925.123456"},
      {&recorded, "0:0.000001", "1570248202.000001"},
      // Year 1 stays year 1: the fraction moves the negative start towards 0.
      {&yearOne, "0:0.000000", "-62135596800"},
      {&yearOne, "1:05.000000", "-62135596735"},
      {&yearOne, "0:25.300000", "-62135596774.700000"},
      {&yearOne, "0:25.900000", "-62135596774.100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cutFrom);
    const std::string filter = clipFilter(*c.base, c.cutFrom);
    EXPECT_EQ(clockOffsetIn(filter), c.offset) << filter;
  }
  EXPECT_EQ(clipFilter(recorded, "0:25.300000"),
            "drawtext=expansion=normal: text='%{pts\\:localtime\\:1570248227.300000}': r=30/1: x=(w-1.1*tw): "
            "y=h-(1.5*lh): fontcolor=orange: fontsize=(h/30), drawtext=text='by ZOBRIK': r=30/1: x=(w-tw)-2: "
            "y=3: fontcolor=gray@0.4: fontsize=40");
}

// ffmpeg gives the frame at the cut the timestamp 0, so the frame at instant T
// of the input shows the offset + (T - cut). Whatever the cut, that is the
// same time as in a clip cut from 0.
TEST(ClockStart, EveryFrameShowsTheTimeItShowsInAClipFromZero) {
  for (const std::int64_t base : {std::int64_t{1570248202}, TimeValue::kZeroUnixSeconds, std::int64_t{-1}}) {
    const TimeValue recorded = TimeValue::fromUnix(base, 0, Zone::utc());
    for (const char* cut : {"0:25.300000", "0:25.900000", "0:25.000000", "0:0.999999", "3:59.000001"}) {
      SCOPED_TRACE(std::to_string(base) + " " + cut);
      const ClipOffset from = parseClipOffset(cut).value();
      const std::int64_t cutMicros = from.nanoseconds() / 1000;
      const std::string offset = clockStartText(clockStart(recorded, from));
      for (const std::int64_t instant :
           {cutMicros, cutMicros + 699'999, cutMicros + 700'000, std::int64_t{240'000'000}}) {
        EXPECT_EQ(readAsFfmpegDoes(offset) + (instant - cutMicros), base * 1'000'000 + instant) << offset;
      }
    }
  }
}

TEST(ClockStart, TextAtTheEndsOfTheRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    ClockStart start;
    const char* text;
  } cases[] = {
      {{-1, 300'000}, "-0.700000"},
      {{0, 1}, "0.000001"},
      {{-1, 999'999}, "-0.000001"},
      {{kMin, 0}, "-9223372036854775808"},
      {{kMin, 500'000}, "-9223372036854775807.500000"},
      {{kMax, 0}, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clockStartText(c.start), c.text);
  }
  // Past the largest second the start stays there, without a fraction.
  const ClipOffset late = parseClipOffset("59:59.500000").value();
  const ClockStart top = clockStart(TimeValue::fromUnix(kMax - 10, 0, Zone::utc()), late);
  EXPECT_EQ(top.unixSeconds, kMax);
  EXPECT_EQ(top.microseconds, 0);
  const ClockStart low = clockStart(TimeValue::fromUnix(kMin, 0, Zone::utc()), late);
  EXPECT_EQ(clockStartText(low), "-9223372036854772208.500000");
}

}  // namespace
}  // namespace virove
