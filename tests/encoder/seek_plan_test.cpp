/*
 * Checks the calculations that take a cut time in the input to a frame-exact start in ffmpeg.
 * Times are read from text into whole microseconds, and ffprobe's output is parsed into a packet
 * listing that the keyframe, jump and reach checks then judge. Those checks are fed hand-built
 * listings, so no test runs ffprobe or opens a media file. The last tests compare the filter text
 * and argument lists exactly, so a changed space, digit or option order fails them.
 */
#include "encoder/seek_plan.h"

#include <limits>

#include <gtest/gtest.h>

namespace virove {
namespace {

TEST(ParseFfmpegTime, TheFormsVirovePasses) {
  // Up to three groups weigh 3600, 60 and 1 second: 1:00:05 is 3605 s. The largest accepted value
  // is the int64 limit, 9223372036854.775807 s, which is 2562047788 h and 54.775807 s; one
  // microsecond more gives no value instead of wrapping. A thirteenth digit in a group is refused
  // by length alone, since 1234567890123 s would still fit. A point needs digits on both sides.
  const struct {
    const char* text;
    std::optional<Micros> micros;
  } cases[] = {
      {"0:5.000000", 5'000'000},
      {"1:35.500000", 95'500'000},
      {"1:00:05.000000", 3'605'000'000},
      {"59:59.999999", 3'599'999'999},
      {"12.5", 12'500'000},
      {"7", 7'000'000},
      {"0.1234567", 123'456},  // beyond microseconds: cut
      {"-1.5", -1'500'000},
      {"2562047788:00:54.775807", std::numeric_limits<Micros>::max()},
      {"2562047788:00:54.775808", std::nullopt},
      {"999999999999:59:59.999999", std::nullopt},
      {"", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"5s", std::nullopt},
      {"1.", std::nullopt},
      {":5", std::nullopt},
      {"0:5.", std::nullopt},
      {"1e3", std::nullopt},
      {"1234567890123", std::nullopt},  // 13 digits in a group
      {"999999999999:999999999999:999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseFfmpegTime(c.text), c.micros) << c.text;
  }
}

TEST(FormatSeconds, SixFractionDigitsAndASign) {
  EXPECT_EQ(formatSeconds(0), "0.000000");
  EXPECT_EQ(formatSeconds(5'000'000), "5.000000");
  EXPECT_EQ(formatSeconds(8'333'333), "8.333333");
  // The whole part is zero here, so the sign cannot come from it and has to be written separately.
  EXPECT_EQ(formatSeconds(-33'333), "-0.033333");
  // The smallest int64 has no positive counterpart, so formatting must not simply negate the value
  // first.
  EXPECT_EQ(formatSeconds(std::numeric_limits<Micros>::min()), "-9223372036854.775808");
}

TEST(PacketListing, ReadsTheCompactLinesOfBothProbes) {
  // Four of these lines are packets. The blank line adds none, the CR before a line end does not
  // spoil the flags, and a packet whose time cannot be read still counts, only without that time.
  const PacketListing listing = parsePacketListing(
      "packet|pts_time=6.500000|dts_time=6.466667|flags=__|side_data|\n"
      "\n"
      "packet|pts_time=8.333333|dts_time=N/A|flags=K_\r\n"
      "packet|pts_time=N/A|dts_time=-0.066667|flags=K_\n"
      "stream|index=0\n"
      "format|start_time=1.466667\n"
      "packet|pts_time=garbage|flags=\n");
  EXPECT_TRUE(listing.hasVideo);
  EXPECT_EQ(listing.startTime, 1'466'667);
  ASSERT_EQ(listing.packets.size(), 4u);
  EXPECT_EQ(listing.packets[0].pts, 6'500'000);
  EXPECT_EQ(listing.packets[0].dts, 6'466'667);
  EXPECT_FALSE(listing.packets[0].key);
  // The earliest time is the smaller of pts and dts, or the one that is known when the other is
  // N/A, as the next two packets show.
  EXPECT_EQ(listing.packets[0].earliest(), 6'466'667);
  EXPECT_EQ(listing.packets[1].dts, std::nullopt);
  EXPECT_TRUE(listing.packets[1].key);
  EXPECT_EQ(listing.packets[1].earliest(), 8'333'333);
  EXPECT_EQ(listing.packets[2].earliest(), -66'667);
  EXPECT_EQ(listing.packets[3].pts, std::nullopt);
  EXPECT_FALSE(listing.packets[3].key);

  const PacketListing audioOnly = parsePacketListing("format|start_time=N/A\n");
  EXPECT_FALSE(audioOnly.hasVideo);
  EXPECT_EQ(audioOnly.startTime, std::nullopt);
  EXPECT_TRUE(audioOnly.packets.empty());
}

TEST(PacketListing, ReadsTheInputsLengthRateAndPictureSize) {
  // The side data continues the stream's line, because the two literals join without a line end,
  // and must not disturb the fields before it. The stream's length (10.01 s) and the container's
  // (10.5 s) are kept apart, and the size stays 1280x720 despite the rotation.
  const PacketListing listing = parsePacketListing(
      "packet|pts_time=1.400000|dts_time=1.400000|flags=K_\n"
      "stream|index=0|width=1280|height=720|avg_frame_rate=30000/1001|start_time=1.400000|duration=10.010000|"
      "side_data|rotation=-90\n"
      "\n"
      "format|start_time=1.400000|duration=10.500000\n");
  EXPECT_EQ(listing.duration, 10'500'000);
  EXPECT_EQ(listing.stream.start, 1'400'000);
  EXPECT_EQ(listing.stream.duration, 10'010'000);
  ASSERT_TRUE(listing.stream.frameRate.has_value());
  EXPECT_DOUBLE_EQ(*listing.stream.frameRate, 30000.0 / 1001);
  EXPECT_EQ(listing.stream.width, 1280);
  EXPECT_EQ(listing.stream.height, 720);

  // Unknown values arrive as N/A, as 0/0 or as an implausibly large height. A size then reads as
  // 0, while a rate or length reads as no value.
  const PacketListing unknown =
      parsePacketListing("stream|index=0|width=N/A|height=99999999|avg_frame_rate=0/0|duration=N/A\n"
                         "format|start_time=N/A|duration=N/A\n");
  EXPECT_TRUE(unknown.hasVideo);
  EXPECT_EQ(unknown.stream.frameRate, std::nullopt);
  EXPECT_EQ(unknown.stream.width, 0);
  EXPECT_EQ(unknown.stream.height, 0);
  EXPECT_EQ(unknown.stream.duration, std::nullopt);
  EXPECT_EQ(unknown.duration, std::nullopt);
  // The rate may also be a plain number without a denominator.
  EXPECT_EQ(parsePacketListing("stream|index=0|avg_frame_rate=25\n").stream.frameRate, 25.0);
}

// Where the video ends, counted as -ss counts: from the container's first
// timestamp.
TEST(VideoEnd, TheStreamsOwnLengthElseTheContainers) {
  const auto listing = [](const std::string& text) { return parsePacketListing(text); };
  // The end is the stream's start plus its length, less the container's start: 2 + 5 - 1 = 6 s for
  // the late stream. Without a stream length the container's length is taken as it stands, and
  // missing start times leave the length unshifted.
  const struct {
    const char* what;
    std::string text;
    std::optional<Micros> end;
  } cases[] = {
      {"the stream's end", "stream|index=0|start_time=1.400000|duration=10.000000\nformat|start_time=1.400000|"
       "duration=10.500000\n", 10'000'000},
      {"a stream that starts late",
       "stream|index=0|start_time=2.000000|duration=5.000000\nformat|start_time=1.000000|duration=6.000000\n",
       6'000'000},
      {"the container's, where the stream has no length (Matroska)",
       "stream|index=0|start_time=0.000000|duration=N/A\nformat|start_time=0.000000|duration=4.533000\n",
       4'533'000},
      {"nothing known", "stream|index=0\nformat|start_time=0.000000|duration=N/A\n", std::nullopt},
      {"no start time", "stream|index=0|duration=3.000000\nformat|duration=3.000000\n", 3'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(videoEnd(listing(c.text)), c.end) << c.what;
  }
}

ProbedPacket packet(std::optional<Micros> pts, std::optional<Micros> dts, bool key) { return {pts, dts, key}; }

TEST(LandsOnKeyframe, OnlyAKeyframeAtOrBeforeTheInstant) {
  // The instant tested is 8'333'332, so the keyframe at 8'333'334 lies 2 microseconds past it and
  // still counts; times rounded on the way through text must not turn a good landing into a miss.
  // A packet that is no keyframe fails even when it lies before the instant.
  const struct {
    const char* what;
    std::vector<ProbedPacket> packets;
    bool exact;
  } cases[] = {
      {"indexed: the keyframe before", {packet(0, -66'667, true)}, true},
      {"indexed: the keyframe right at it", {packet(8'333'333, 8'266'667, true)}, true},
      {"rounded a microsecond past it", {packet(8'333'334, std::nullopt, true)}, true},
      {"bisection: a packet in the middle of a group", {packet(6'500'000, 6'466'667, false)}, false},
      {"a keyframe after the instant", {packet(9'800'000, 9'733'333, true)}, false},
      {"no packet at all", {}, false},
      {"a keyframe without times", {packet(std::nullopt, std::nullopt, true)}, false},
  };
  for (const auto& c : cases) {
    PacketListing listing;
    listing.packets = c.packets;
    EXPECT_EQ(landsOnKeyframe(listing, 8'333'332), c.exact) << c.what;
  }
}

TEST(LastKeyframeAtOrBefore, PicksTheLatestOneNotPastTheInstant) {
  PacketListing listing;
  listing.packets = {packet(1'466'667, 1'400'000, true), packet(1'500'000, 1'433'333, false),
                     packet(9'800'000, 9'733'333, true), packet(9'900'000, 9'766'667, false),
                     packet(18'133'333, 18'066'667, true)};
  EXPECT_EQ(lastKeyframeAtOrBefore(listing, 15'000'000)->pts, 9'800'000);
  EXPECT_EQ(lastKeyframeAtOrBefore(listing, 9'800'000)->pts, 9'800'000);
  EXPECT_EQ(lastKeyframeAtOrBefore(listing, 9'799'998)->pts, 9'800'000) << "rounded a little past it";
  // Ten microseconds past is beyond the rounding allowance, so the choice falls back to the
  // keyframe before. The pts decides: this keyframe's dts, 9'733'333, already lies before the
  // instant.
  EXPECT_EQ(lastKeyframeAtOrBefore(listing, 9'799'990)->pts, 1'466'667);
  EXPECT_EQ(lastKeyframeAtOrBefore(listing, 1'000'000), std::nullopt);
  EXPECT_EQ(lastKeyframeAtOrBefore(listing, 99'000'000)->dts, 18'066'667);
}

TEST(TimestampsJump, BackByASecondOrForwardByTen) {
  // Reordered B-frames step the pts back by 33 ms without counting as a jump. A packet without
  // times is passed over, so its neighbours are compared with each other.
  const struct {
    const char* what;
    std::vector<ProbedPacket> packets;
    bool jumps;
  } cases[] = {
      {"steady, B-frames reordered", {packet(1'500'000, 1'433'333, false), packet(1'466'667, 1'466'667, false),
                                      packet(1'600'000, 1'500'000, false)}, false},
      {"two recordings joined", {packet(11'400'000, 11'366'667, false), packet(1'466'667, 1'400'000, true)}, true},
      {"a stretch of 12 s missing", {packet(5'000'000, std::nullopt, false), packet(17'000'000, std::nullopt, false)},
       true},
      {"a packet without times between", {packet(5'000'000, 5'000'000, false), packet(std::nullopt, std::nullopt, false),
                                          packet(5'033'333, 5'033'333, false)}, false},
      {"nothing listed", {}, false},
  };
  for (const auto& c : cases) {
    PacketListing listing;
    listing.packets = c.packets;
    EXPECT_EQ(timestampsJump(listing), c.jumps) << c.what;
  }
}

TEST(ReachesInstant, SomePacketWithinTwoSecondsOfIt) {
  PacketListing listing;
  listing.packets = {packet(9'000'000, 8'966'667, false), packet(11'400'000, 11'366'667, false)};
  EXPECT_TRUE(reachesInstant(listing, 11'000'000));
  // The limit is inclusive and measured from the pts: 11'400'000 + 2'000'000 = 13'400'000.
  // Measured from the dts, this instant would already be out of reach.
  EXPECT_TRUE(reachesInstant(listing, 13'400'000));
  EXPECT_FALSE(reachesInstant(listing, 13'400'001));
  EXPECT_FALSE(reachesInstant(PacketListing{}, 0));
}

TEST(LandsBefore, TheFirstPacketComesNoLaterThanTheKeyframe) {
  const ProbedPacket keyframe = packet(9'800'000, 9'733'333, true);
  // Landing on the keyframe itself is early enough, one frame later is not, and an empty listing
  // proves nothing and gives false.
  const struct {
    std::vector<ProbedPacket> packets;
    bool before;
  } cases[] = {
      {{packet(9'800'000, 9'733'333, true)}, true},
      {{packet(9'700'000, 9'666'667, false)}, true},
      {{packet(9'833'333, 9'766'667, false)}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    PacketListing listing;
    listing.packets = c.packets;
    EXPECT_EQ(landsBefore(listing, keyframe), c.before);
  }
}

TEST(ExactSeek, CoarseSeekThenTrimAndShiftBeforeTheCallersFilters) {
  // Trim times count from the coarse seek: a cut at 20 s after a seek to 16.6 s starts at 3.4 s
  // and, with a length of 9 s, ends at 12.4 s. The start is set 2 microseconds early, but not
  // below zero, so that a frame stamped slightly before the cut through rounding is kept. The
  // shift uses the unreduced 3.4 s and follows the trim, because trim leaves timestamps as they
  // are. A length of 0 means no end, like a missing one. The prefix ends in a comma and space so
  // that further filters can be appended directly.
  const struct {
    Micros cutFrom;
    Micros coarse;
    std::optional<Micros> length;
    ExactSeek expected;
  } cases[] = {
      {5'000'000,
       0,
       10'000'000,
       {"0.000000", "trim=start=4.999998:end=15.000000, setpts=PTS-5.000000/TB, ", "15.000000"}},
      {20'000'000,
       16'600'000,
       9'000'000,
       {"16.600000", "trim=start=3.399998:end=12.400000, setpts=PTS-3.400000/TB, ", "12.400000"}},
      {500'000, 0, std::nullopt, {"0.000000", "trim=start=0.499998, setpts=PTS-0.500000/TB, ", std::nullopt}},
      {1'000'000,
       1'000'000,
       std::nullopt,
       {"1.000000", "trim=start=0.000000, setpts=PTS-0.000000/TB, ", std::nullopt}},
      {1'000'000, 0, 0, {"0.000000", "trim=start=0.999998, setpts=PTS-1.000000/TB, ", std::nullopt}},
  };
  for (const auto& c : cases) {
    const ExactSeek got = exactSeek(c.cutFrom, c.coarse, c.length);
    EXPECT_EQ(got.seek, c.expected.seek);
    EXPECT_EQ(got.filterPrefix, c.expected.filterPrefix);
    // A reading limited to the cut's length takes up to the trim's end.
    EXPECT_EQ(got.trimEnd, c.expected.trimEnd) << c.cutFrom;
  }
}

TEST(ProbeArgs, SeekLikeFfmpegAndListOnlyTheFirstVideoStream) {
  // The leading plus makes the start an offset from the file's beginning, as -ss counts, and %+#1
  // stops after one packet, enough to see where the seek landed. The -i keeps a path that begins
  // with a dash from being read as an option.
  EXPECT_EQ(landingProbeArgs("/usr/bin/ffprobe", "-in.ts", 5'000'000),
            (std::vector<std::string>{"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                      "-read_intervals", "+5.000000%+#1", "-show_entries",
                                      "format=start_time,duration:stream=index,start_time,duration,avg_frame_rate,"
                                      "width,height:packet=pts_time,dts_time,flags",
                                      "-of",
                                      "compact", "-i", "-in.ts"}));
  // Without the plus, both bounds are absolute timestamps. Only packets are listed, so the result
  // carries no start time, length or picture size.
  EXPECT_EQ(packetWindowArgs("ffprobe", "a.ts", 2'466'667, 7'966'667),
            (std::vector<std::string>{"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                                      "2.466667%7.966667", "-show_entries", "packet=pts_time,dts_time,flags",
                                      "-of", "compact", "-i", "a.ts"}));
  // Element 6 is the interval. With no start given, nothing precedes the percent sign and reading
  // begins at the start of the input.
  EXPECT_EQ(packetWindowArgs("ffprobe", "a.ts", std::nullopt, 7'966'667)[6], "%7.966667");
}

}  // namespace
}  // namespace virove
