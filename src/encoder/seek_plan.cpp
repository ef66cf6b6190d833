/*
 * Turns time texts into whole microseconds, builds the ffprobe command lines, reads their output
 * back and works out the seek and trim that make a cut exact. Nothing here runs a process or keeps
 * state: the caller runs the arguments and hands the printed text to the parser, whose listing the
 * predicates then judge. Two clocks meet here. Seek offsets count from the container's first
 * timestamp, while packet times and the targets compared with them are on the file's own clock;
 * the listing's start time is the difference. A value that is absent or unreadable travels as an
 * empty optional, never as zero, except for picture dimensions.
 */
#include "encoder/seek_plan.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "support/ascii.h"

namespace virove::inline encoder {
namespace {

constexpr Micros kMicrosPerSecond = 1'000'000;
// Twelve digits of seconds come to just under 10^18 microseconds, which a signed 64-bit integer
// (about 9.2 * 10^18) still holds with a fraction added.
constexpr std::size_t kMaxDigits = 12;
constexpr Micros kJumpBack = kMicrosPerSecond;
constexpr Micros kJumpForward = 10 * kMicrosPerSecond;
constexpr Micros kReach = 2 * kMicrosPerSecond;

// Whole digits of at most kMaxDigits, so that no sum below overflows.
std::optional<Micros> wholeNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > kMaxDigits) {
    return std::nullopt;
  }
  Micros value = 0;
  for (const char c : digits) {
    if (!isAsciiDigit(c)) {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// The fraction digits after a point, as microseconds (cut, not rounded).
std::optional<Micros> fractionMicros(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  Micros value = 0;
  // The weight of the first fraction digit: "5" gives 500000. After six digits the weight has been
  // divided down to 0, so "1234567" gives 123456; later digits add nothing but must still be
  // digits.
  Micros scale = 100'000;
  for (const char c : digits) {
    if (!isAsciiDigit(c)) {
      return std::nullopt;
    }
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value;
}

// "12.345678", "-0.5", "7": seconds as ffprobe prints them.
std::optional<Micros> decimalSeconds(std::string_view text) {
  // The sign is set aside and applied last, because the whole part of "-0.5" is 0 and could not
  // carry it. A text such as "N/A" fails at the whole part and gives nothing, and so does ".5",
  // whose whole part is empty.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) {
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const auto whole = wholeNumber(text.substr(0, point));
  if (!whole) {
    return std::nullopt;
  }
  Micros value = *whole * kMicrosPerSecond;
  if (point != std::string_view::npos) {
    const auto fraction = fractionMicros(text.substr(point + 1));
    if (!fraction) {
      return std::nullopt;
    }
    value += *fraction;
  }
  return negative ? -value : value;
}

// The value of `key` in a compact line "section|key=value|key=value".
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
  // Starting at the first bar skips the section name. The '=' must follow the key directly, so
  // asking for "pts" does not match "pts_time=1.0". The result is a view into the line and lives
  // no longer than the line's text.
  std::size_t at = line.find('|');
  while (at != std::string_view::npos) {
    const std::size_t next = line.find('|', at + 1);
    const std::string_view item = line.substr(at + 1, next == std::string_view::npos ? line.npos : next - at - 1);
    if (item.size() > key.size() && item.substr(0, key.size()) == key && item[key.size()] == '=') {
      return item.substr(key.size() + 1);
    }
    at = next;
  }
  return std::nullopt;
}

std::optional<Micros> timeField(std::string_view line, std::string_view key) {
  const auto value = field(line, key);
  return value ? decimalSeconds(*value) : std::nullopt;
}

// "30000/1001" or "25": frames a second; nothing for "0/0" or "N/A".
std::optional<double> rateField(std::string_view line, std::string_view key) {
  const auto value = field(line, key);
  if (!value) {
    return std::nullopt;
  }
  const std::size_t slash = value->find('/');
  const auto numerator = wholeNumber(value->substr(0, slash));
  // A rate without a slash is over 1, so "25" is 25.0 and "30000/1001" about 29.97. A slash with
  // nothing after it gives no rate.
  const auto denominator =
      slash == std::string_view::npos ? std::optional<Micros>(1) : wholeNumber(value->substr(slash + 1));
  if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0) {
    return std::nullopt;
  }
  return static_cast<double>(*numerator) / static_cast<double>(*denominator);
}

// A picture dimension in pixels; 0 when unknown or beyond any picture.
int dimensionField(std::string_view line, std::string_view key) {
  // The limit also keeps the cast to int in range, since twelve digits would not fit.
  constexpr Micros kLargest = 1 << 16;
  const auto value = field(line, key);
  const auto number = value ? wholeNumber(*value) : std::nullopt;
  return number && *number <= kLargest ? static_cast<int>(*number) : 0;
}

// The start both probes share. Selecting v:0 keeps the packets of other streams out of the
// listing, so the predicates below need not tell streams apart.
std::vector<std::string> probeHead(const std::string& ffprobe) {
  return {ffprobe, "-v", "error", "-select_streams", "v:0"};
}

}  // namespace

// Each further group multiplies what came before by 60: "1:02:03.5" goes 1, 62, 3723, then
// 3723500000 microseconds. Groups are not held below 60, so "90:00" is 5400 seconds.
std::optional<Micros> parseFfmpegTime(const std::string& text) {
  std::string_view rest(text);
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) {
    rest.remove_prefix(1);
  }
  const std::size_t point = rest.find('.');
  std::string_view groups = rest.substr(0, point);
  Micros value = 0;
  int count = 0;
  while (true) {
    const std::size_t colon = groups.find(':');
    const auto group = wholeNumber(groups.substr(0, colon));
    // The count rises before the factor is chosen, so the first group is multiplied by 1 and a
    // fourth group is refused.
    if (!group || ++count > 3 || __builtin_mul_overflow(value, count == 1 ? 1 : 60, &value) ||
        __builtin_add_overflow(value, *group, &value)) {
      return std::nullopt;
    }
    if (colon == std::string_view::npos) {
      break;
    }
    groups.remove_prefix(colon + 1);
  }
  // Three groups of twelve digits pass the loop but can exceed 64 bits once scaled to
  // microseconds, hence the checked product.
  if (__builtin_mul_overflow(value, kMicrosPerSecond, &value)) {
    return std::nullopt;
  }
  if (point != std::string_view::npos) {
    const auto fraction = fractionMicros(rest.substr(point + 1));
    if (!fraction || __builtin_add_overflow(value, *fraction, &value)) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// The sign is written separately because the whole part of -33333 is 0, which would lose it: the
// result is "-0.033333".
std::string formatSeconds(Micros value) {
  const bool negative = value < 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return fmt::format("{}{}.{:06}", negative ? "-" : "", magnitude / kMicrosPerSecond,
                     magnitude % kMicrosPerSecond);
}

std::optional<Micros> ProbedPacket::earliest() const {
  if (pts && dts) {
    return std::min(*pts, *dts);
  }
  return pts ? pts : dts;
}

// Lines of other sections are ignored. Packets stay in the order printed, even those without
// times, because the landing checks take the first one as the place where reading began.
PacketListing parsePacketListing(const std::string& text) {
  PacketListing listing;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    at = end + 1;
    if (line.starts_with("packet|")) {
      ProbedPacket packet;
      packet.pts = timeField(line, "pts_time");
      packet.dts = timeField(line, "dts_time");
      const auto flags = field(line, "flags");
      // ffprobe prints K as the first flag of a keyframe; a packet with no flags counts as none.
      packet.key = flags && flags->starts_with("K");
      listing.packets.push_back(packet);
    } else if (line.starts_with("stream|")) {
      listing.hasVideo = true;
      listing.stream.start = timeField(line, "start_time");
      listing.stream.duration = timeField(line, "duration");
      listing.stream.frameRate = rateField(line, "avg_frame_rate");
      listing.stream.width = dimensionField(line, "width");
      listing.stream.height = dimensionField(line, "height");
    } else if (line.starts_with("format|")) {
      listing.startTime = timeField(line, "start_time");
      listing.duration = timeField(line, "duration");
    }
  }
  return listing;
}

// An offset of 5000000 gives "+5.000000%+#1", where "#1" ends the reading after one packet. The
// entries asked for must match the fields parsePacketListing reads.
std::vector<std::string> landingProbeArgs(const std::string& ffprobe, const std::string& input, Micros offset) {
  std::vector<std::string> args = probeHead(ffprobe);
  // "+T" counts from the container's first timestamp, as ffmpeg's -ss does.
  args.insert(args.end(), {"-read_intervals", fmt::format("+{}%+#1", formatSeconds(offset)), "-show_entries",
                           "format=start_time,duration:stream=index,start_time,duration,avg_frame_rate,width,height:"
                           "packet=pts_time,dts_time,flags", "-of", "compact",
                           "-i", input});
  return args;
}

// Without a plus sign the bounds are absolute: "12.000000%20.000000", or "%20.000000" from the
// beginning. This asks for packets alone, so the parsed listing has no start time, length or
// stream facts; those come from the landing probe.
std::vector<std::string> packetWindowArgs(const std::string& ffprobe, const std::string& input,
                                          std::optional<Micros> from, Micros to) {
  std::vector<std::string> args = probeHead(ffprobe);
  args.insert(args.end(), {"-read_intervals", fmt::format("{}%{}", from ? formatSeconds(*from) : "", formatSeconds(to)),
                           "-show_entries", "packet=pts_time,dts_time,flags", "-of", "compact", "-i", input});
  return args;
}

// With a container start of 1.4 s, a stream start of 1.5 s and a stream length of 10 s, the end is
// 11.5 - 1.4 = 10.1 s. Lengths of zero or less count as unknown.
std::optional<Micros> videoEnd(const PacketListing& listing) {
  const Micros origin = listing.startTime.value_or(0);
  Micros end = 0;
  if (listing.stream.duration && *listing.stream.duration > 0) {
    if (__builtin_add_overflow(listing.stream.start.value_or(origin), *listing.stream.duration, &end)) {
      return std::nullopt;
    }
  } else if (listing.duration && *listing.duration > 0) {
    if (__builtin_add_overflow(origin, *listing.duration, &end)) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  Micros fromOrigin = 0;
  if (__builtin_sub_overflow(end, origin, &fromOrigin)) {
    return std::nullopt;
  }
  return fromOrigin;
}

bool landsOnKeyframe(const PacketListing& landing, Micros target) {
  if (landing.packets.empty()) {
    return false;
  }
  const ProbedPacket& first = landing.packets.front();
  const auto shown = first.pts ? first.pts : first.dts;
  return first.key && shown && *shown - kTimeSlack <= target;
}

std::optional<ProbedPacket> lastKeyframeAtOrBefore(const PacketListing& listing, Micros target) {
  std::optional<ProbedPacket> found;
  std::optional<Micros> foundAt;
  for (const ProbedPacket& packet : listing.packets) {
    const auto shown = packet.pts ? packet.pts : packet.dts;
    // The latest time wins rather than the last in the list, and of two keyframes at the same time
    // the later listed one is kept.
    if (packet.key && shown && *shown - kTimeSlack <= target && (!foundAt || *shown >= *foundAt)) {
      found = packet;
      foundAt = shown;
    }
  }
  return found;
}

bool timestampsJump(const PacketListing& listing) {
  std::optional<Micros> previous;
  for (const ProbedPacket& packet : listing.packets) {
    // Decoding times come first here, unlike in the other checks, because presentation times step
    // back and forth where frames are reordered.
    const std::optional<Micros> at = packet.dts ? packet.dts : packet.pts;
    if (!at) {
      continue;
    }
    if (previous && (*at < *previous - kJumpBack || *at > *previous + kJumpForward)) {
      return true;
    }
    previous = at;
  }
  return false;
}

bool reachesInstant(const PacketListing& listing, Micros target) {
  for (const ProbedPacket& packet : listing.packets) {
    const std::optional<Micros> at = packet.pts ? packet.pts : packet.dts;
    if (at && *at >= target - kReach) {
      return true;
    }
  }
  return false;
}

// Both sides use the earlier time, since a keyframe's decoding time may precede the time it is
// shown. Without a time on either side the answer is no.
bool landsBefore(const PacketListing& landing, const ProbedPacket& keyframe) {
  if (landing.packets.empty()) {
    return false;
  }
  const auto first = landing.packets.front().earliest();
  const auto key = keyframe.earliest();
  return first && key && *first <= *key;
}

// For a cut at 12 s, a coarse seek to 10 s and a length of 5 s, the shift is 2 s and the prefix is
// "trim=start=1.999998:end=7.000000, setpts=PTS-2.000000/TB, ". The slack widens the trim but not
// the shift, so a frame at the cut gets time 0. The trailing comma lets the caller's filters
// follow directly.
ExactSeek exactSeek(Micros cutFrom, Micros coarse, std::optional<Micros> length) {
  const Micros shift = cutFrom - coarse;
  // A frame rounded a little below cut-from is still the frame at cut-from.
  std::string trim = "trim=start=" + formatSeconds(shift > kTimeSlack ? shift - kTimeSlack : 0);
  Micros end = 0;
  std::optional<std::string> trimEnd;
  // The end counts from the coarse seek, so it is shift plus length. With a length of zero or
  // less, or a sum that overflows, the trim stays open.
  if (length && *length > 0 && !__builtin_add_overflow(shift, *length, &end)) {
    trimEnd = formatSeconds(end);
    trim += ":end=" + *trimEnd;
  }
  return {formatSeconds(coarse), trim + ", setpts=PTS-" + formatSeconds(shift) + "/TB, ", trimEnd};
}

}  // namespace virove::inline encoder
