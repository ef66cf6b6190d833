/*
 * Brings a plain clip list and a joined one into the same ClipCut, and turns their texts into
 * checked numbers. clipCut copies the texts as they stand; bitrateKbps, lengthSeconds and
 * pieceLength do the checking, each returning the value or a BadInput error that quotes the text.
 */
#include "encoder/clip_list.h"

#include <cmath>

#include <fmt/format.h>

#include "support/float_parse.h"

namespace virove::inline encoder {
namespace {

constexpr double kMaxKbps = 1e9;
constexpr double kMaxSeconds = 10.0 * 24 * 3600;
// The same ten days as kMaxSeconds, in microseconds: 864000 seconds become 864000000000. The LL
// matters, since the product does not fit a 32-bit int.
constexpr Micros kMaxLength = 10LL * 24 * 3600 * 1'000'000;

}  // namespace

ClipCut clipCut(const TranscodeList& list) {
  // The single piece gets no length of its own; the clip's length ends it.
  return ClipCut{
      {{list.seek, list.input, list.filter, std::nullopt}}, false, list.bitrate, list.length, list.output};
}

ClipCut clipCut(const JoinedList& list) {
  ClipCut cut{{}, true, list.bitrate, list.length, list.output};
  for (const JoinedPiece& piece : list.pieces) {
    cut.pieces.push_back({piece.seek, piece.input, piece.filter, piece.length});
  }
  return cut;
}

Expected<double> bitrateKbps(const std::string& text) {
  const auto refuse = [&] {
    return Error{
        "the bitrate \"" + text + "\" is not a positive number of kilobits per second (\"<number>K\")",
        ErrorKind::BadInput};
  };
  // At least one character must stand before the K, so "K" alone is refused, as is a lower-case
  // "1810k".
  if (text.size() < 2 || text.back() != 'K') {
    return refuse();
  }
  const std::optional<double> value = parseFloat64(std::string_view(text).substr(0, text.size() - 1));
  if (!value || !std::isfinite(*value) || !(*value > 0)) {
    return refuse();
  }
  if (*value > kMaxKbps) {
    return Error{"the bitrate \"" + text + "\" is beyond 1e9K", ErrorKind::BadInput};
  }
  return *value;
}

Expected<double> lengthSeconds(const std::string& text) {
  const std::optional<double> value = parseFloat64(text);
  if (!value || !std::isfinite(*value) || !(*value > 0)) {
    return Error{"the clip length \"" + text + "\" is not a positive number of seconds", ErrorKind::BadInput};
  }
  if (*value > kMaxSeconds) {
    return Error{"the clip length \"" + text + "\" is beyond ten days", ErrorKind::BadInput};
  }
  return *value;
}

Expected<Micros> pieceLength(const std::string& text, std::size_t number) {
  // Read as an ffmpeg time, unlike lengthSeconds, so "1:30" is a valid 90 seconds here.
  const std::optional<Micros> value = parseFfmpegTime(text);
  if (!value || *value <= 0) {
    return Error{
        fmt::format("the length \"{}\" of piece {} is not a positive number of seconds", text, number),
        ErrorKind::BadInput};
  }
  if (*value > kMaxLength) {
    return Error{fmt::format("the length \"{}\" of piece {} is beyond ten days", text, number),
                 ErrorKind::BadInput};
  }
  return *value;
}

// For example, 1810 kbps over 90.5 seconds give 1810 × 1000 × 90.5 ÷ 8 = 20475625 bytes.
double nominalBytes(double kbps, double seconds) { return kbps * 1000 * seconds / 8; }

}  // namespace virove::inline encoder
