/*
 * Turns the standard error of a running encoder into a live status line, passed-on notices and
 * result lines. EncoderReportReader::feed() cuts the bytes into records, and takeRecord() sorts
 * them into notices, stages and reports and keeps the latest values. The onStderr() methods feed
 * it, then write out what takeNotices() hands over; EncodeProgress also redraws its line from the
 * kept values. Without a terminal on standard error both skip the bytes, so EncodeProgress then
 * has no seconds or frames to give.
 */
#include "progress/encode_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "contract/driver_lines.h"
#include "support/ascii.h"
#include "support/files.h"
#include "support/terminal.h"

namespace virove::inline progress {
namespace {

// Longer than any report; a record growing past it is garbage and dropped.
constexpr std::size_t kLongestRecord = 4096;
// How many frames the time of an encoder's last report may lag the clip's
// end: x264 holds back up to three B-frames and the frame they refer to.
constexpr double kReportLagFrames = 4;

// The value of `key=` in a report: the text after it (blanks skipped) up to
// the next blank. `key` must start the report or follow a blank.
std::optional<std::string_view> reportField(std::string_view record, std::string_view key) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = record.find(key, from);
    if (at == std::string_view::npos) {
      return std::nullopt;
    }
    // A rejected hit moves the search on by one byte: for "time" in "xtime=1 time=2" the hit at 1
    // follows an "x", the one at 8 gives "2".
    from = at + 1;
    const std::size_t valueAt = at + key.size();
    if ((at > 0 && record[at - 1] != ' ') || valueAt >= record.size() || record[valueAt] != '=') {
      continue;
    }
    std::string_view value = record.substr(valueAt + 1);
    while (!value.empty() && value.front() == ' ') {
      value.remove_prefix(1);
    }
    return value.substr(0, value.find(' '));
  }
}

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number, so "1.5x" fails; from_chars also reads "inf" and "nan",
  // which the last test turns away.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<double> parseReportTime(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  // Without a first colon second is npos too, which covers "N/A". At most nine hour digits are
  // taken, and at least one.
  if (second == std::string_view::npos || first == 0 || first > 9) {
    return std::nullopt;
  }
  // parseNumber() alone would let a sign, a fraction or an exponent through in the hours and
  // minutes.
  for (std::size_t i = 0; i < second; ++i) {
    if (i != first && !isAsciiDigit(text[i])) {
      return std::nullopt;
    }
  }
  const std::string_view minutes = text.substr(first + 1, second - first - 1);
  const std::string_view seconds = text.substr(second + 1);
  if (minutes.size() != 2 || seconds.size() < 2 || !isAsciiDigit(seconds[0]) || !isAsciiDigit(seconds[1])) {
    return std::nullopt;
  }
  const std::optional<double> hourValue = parseNumber(text.substr(0, first));
  const std::optional<double> minuteValue = parseNumber(minutes);
  const std::optional<double> secondValue = parseNumber(seconds);
  if (!hourValue || !minuteValue || !secondValue) {
    return std::nullopt;
  }
  // "00:01:02.50" gives 0 + 60 + 2.5 = 62.5; the sign was taken off first so that it applies to
  // the whole sum, not just to the hours.
  const double total = *hourValue * 3600 + *minuteValue * 60 + *secondValue;
  return negative ? -total : total;
}

bool EncoderReportReader::takeRecord(std::string_view record) {
  if (const std::optional<DriverLine> line = parseDriverLine(record)) {
    if (line->kind == DriverLine::Kind::Notice) {
      notices_.push_back(std::string(kDriverLinePrefix) + std::string(line->text));
      return true;
    }
    if (line->kind != DriverLine::Kind::Stage) {
      return false;
    }
    const std::string_view label = line->text;
    stage_ = std::string(label);
    // A stage line announces a new encode, so the values of the one before must not show under the
    // new label.
    encodedSeconds_.reset();
    encodedFrames_.reset();
    speed_.reset();
    return true;
  }
  const std::optional<std::string_view> time = reportField(record, "time");
  if (!time) {
    return false;
  }
  // An unreadable time such as "N/A" clears the earlier value instead of leaving it, and the
  // record still counts as a report.
  encodedSeconds_ = parseReportTime(*time);
  encodedFrames_.reset();
  if (const std::optional<std::string_view> frames = reportField(record, "frame")) {
    long long count = 0;
    const auto [end, ec] = std::from_chars(frames->data(), frames->data() + frames->size(), count);
    // Trailing characters or a negative count leave the frames unset, so an old count is never
    // paired with the new time.
    if (ec == std::errc() && end == frames->data() + frames->size() && count >= 0) {
      encodedFrames_ = count;
    }
  }
  speed_.reset();
  if (const std::optional<std::string_view> speed = reportField(record, "speed");
      speed && speed->size() > 1 && speed->back() == 'x') {
    speed_ = parseNumber(speed->substr(0, speed->size() - 1));
  }
  return true;
}

std::vector<std::string> EncoderReportReader::takeNotices() { return std::exchange(notices_, {}); }

// Between calls pending_ holds the start of a record whose line end has not come yet, never more
// than kLongestRecord bytes.
bool EncoderReportReader::feed(std::string_view bytes) {
  bool changed = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find_first_of("\r\n");
    const std::string_view piece = bytes.substr(0, end);
    if (!overlong_) {
      if (pending_.size() + piece.size() > kLongestRecord) {
        // With 4000 bytes pending, a piece of 200 passes the limit of 4096: both are dropped, and
        // so is what follows, until a line end resets the flag.
        overlong_ = true;
        pending_.clear();
      } else if (end != std::string_view::npos && pending_.empty()) {
        // A record that lies whole in this chunk is read in place, without a copy. takeRecord()
        // stands left of the || so that it runs even when changed is already true.
        changed = takeRecord(piece) || changed;
      } else {
        pending_.append(piece);
        if (end != std::string_view::npos) {
          changed = takeRecord(pending_) || changed;
          pending_.clear();
        }
      }
    }
    if (end == std::string_view::npos) {
      break;
    }
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
  return changed;
}

std::optional<MadeSeconds> madeSeconds(const std::optional<double>& reportedSeconds,
                                       const std::optional<long long>& frames, std::string_view frameRate) {
  if (!reportedSeconds || !std::isfinite(*reportedSeconds) || *reportedSeconds < 0) {
    return std::nullopt;
  }
  const std::size_t slash = frameRate.find('/');
  const std::optional<double> numerator = parseNumber(frameRate.substr(0, slash));
  // A rate without a slash, such as "25", is taken as 25/1.
  const std::optional<double> denominator =
      slash == std::string_view::npos ? std::optional<double>(1) : parseNumber(frameRate.substr(slash + 1));
  if (frames && *frames > 0 && numerator && denominator && *numerator > 0 && *denominator > 0) {
    // For example, 120 frames at "30000/1001" last 120 * 1001 / 30000 = 4.004 seconds. With a
    // reported 3.9 the lag allowed is 1 second, so 4.004 lies between 3.9 and 4.9 and is used; at
    // "1/2" the lag grows to 8 seconds.
    const double counted = static_cast<double>(*frames) * *denominator / *numerator;
    // The report lags the last frame by the encoder's delay, a few frames:
    // at low rates (a frame a second and fewer) that is seconds.
    const double lag = std::max(1.0, kReportLagFrames * *denominator / *numerator);
    if (std::isfinite(counted) && counted >= *reportedSeconds && counted <= *reportedSeconds + lag) {
      return MadeSeconds{counted, true};
    }
  }
  return MadeSeconds{*reportedSeconds, false};
}

namespace {

// The size a result line shows: nothing when no file of that size is there.
std::optional<std::uintmax_t> madeSize(const std::string& path) {
  const Expected<std::uintmax_t> size = regularFileSize(path);
  return size ? std::optional<std::uintmax_t>(*size) : std::nullopt;
}

}  // namespace

void showClipResult(const std::optional<BatchRow>& row, const std::string& shown, const std::string& path,
                    double requestedMegabytes, double clipSeconds, double tookSeconds,
                    std::optional<MadeLength> made) {
  if (stderrIsTerminal()) {
    writeTerminalNote(
        clipResultLine(row, shown, madeSize(path), requestedMegabytes, clipSeconds, tookSeconds, made));
  }
}

void showStillResult(const std::string& path, double tookSeconds) {
  if (stderrIsTerminal()) {
    writeTerminalNote(stillResultLine(path, madeSize(path), tookSeconds));
  }
}

DriverNotices::DriverNotices() : active_(stderrIsTerminal()) {}

void DriverNotices::onStderr(std::string_view bytes) {
  if (!active_) {
    return;
  }
  // The result of feed() is not needed here, since there is no status line to redraw.
  reader_.feed(bytes);
  for (const std::string& notice : reader_.takeNotices()) {
    writeTerminalNote(shownNotice(notice));
  }
}

EncodeProgress::EncodeProgress(double clipSeconds, std::optional<BatchRow> row)
    : active_(stderrIsTerminal()), clipSeconds_(clipSeconds), row_(std::move(row)) {}

EncodeProgress::~EncodeProgress() { finish(); }

void EncodeProgress::onStderr(std::string_view bytes) {
  if (!active_) {
    return;
  }
  const bool changed = reader_.feed(bytes);
  for (const std::string& notice : reader_.takeNotices()) {
    writeTerminalNote(shownNotice(notice));  // erases the status line first
    drawn_ = false;
  }
  // Until a line is drawn, even a chunk that completes nothing draws one; clearing drawn_ after a
  // notice likewise brings the erased line back at once.
  if (!changed && drawn_) {
    return;
  }
  EncodeStatus status;
  status.row = row_;
  status.stage = reader_.stage();
  status.encodedSeconds = reader_.encodedSeconds();
  status.speed = reader_.speed();
  status.clipSeconds = clipSeconds_;
  showStatusLine(progressLine(status, terminalColumns()));
  drawn_ = true;
}

void EncodeProgress::finish() {
  // drawn_ makes a second call harmless, such as the destructor's after an explicit finish(), and
  // keeps it from erasing a line this object did not draw.
  if (active_ && drawn_) {
    clearStatusLine();
    drawn_ = false;
  }
}

}  // namespace virove::inline progress
