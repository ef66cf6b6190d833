#include "progress/encoder_report.h"

#include <fmt/format.h>

#include "support/files.h"

namespace virove::inline progress {
namespace {

constexpr std::string_view kNothingEncoded = "Output file is empty, nothing was encoded";

// ffmpeg's words for a name it has no output format for, and virove-ffmpeg's
// when it finds that out first.
constexpr std::string_view kUnknownFormat = "Unable to find a suitable output format";
constexpr std::string_view kDriverUnknownFormat = "ffmpeg has no output format for the target";
// virove-ffmpeg's refusal of a size too small for the clip: "... the smallest
// this clip can take with libx264 is 13620 bytes (...".
constexpr std::string_view kSmallestHead = "the smallest this clip can take with ";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The number of bytes in virove-ffmpeg's refusal, or nothing.
std::string smallestBytes(std::string_view line) {
  const std::size_t at = line.find(kSmallestHead);
  if (at == std::string_view::npos) {
    return {};
  }
  const std::size_t is = line.find(" is ", at + kSmallestHead.size());
  if (is == std::string_view::npos) {
    return {};
  }
  const std::size_t end = line.find(" bytes", is + 4);
  return end == std::string_view::npos ? std::string() : std::string(line.substr(is + 4, end - is - 4));
}

// A progress report keeps the last lines short; anything longer than this
// without a line end is tool output we do not read.
constexpr std::size_t kMaxPendingLine = 4096;

}  // namespace

OutputObserver EncoderReport::observer() {
  return [this](std::string_view chunk) { take(chunk); };
}

void EncoderReport::take(std::string_view chunk) {
  // Progress reports end in CR, other lines in LF.
  for (const char c : chunk) {
    if (c == '\n' || c == '\r') {
      line(pending_);
      pending_.clear();
    } else if (pending_.size() < kMaxPendingLine) {
      pending_ += c;
    }
  }
}

void EncoderReport::line(std::string_view text) {
  if (text.find(kNothingEncoded) != std::string_view::npos) {
    nothingEncoded_ = true;
  }
  if (contains(text, "Unrecognized option 'allow_sw'") || contains(text, "Unknown encoder 'h264_videotoolbox'")) {
    lacksVideoToolbox_ = true;
  }
  if (contains(text, kUnknownFormat) || contains(text, kDriverUnknownFormat)) {
    noOutputFormat_ = true;
  }
  if (std::string bytes = smallestBytes(text); !bytes.empty()) {
    smallestBytes_ = std::move(bytes);
  }
  if (text.starts_with("Output #")) {
    openedOutput_ = true;
  }
  if (text.starts_with("frame=")) {
    std::size_t pos = 6;
    while (pos < text.size() && text[pos] == ' ') {
      ++pos;
    }
    long long count = 0;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 18) {
      count = count * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits > 0) {
      lastFrameCount_ = count;
    }
  }
}

void EncoderReport::explain(Error& error) {
  if (!pending_.empty()) {
    line(pending_);
    pending_.clear();
  }
  if (lacksVideoToolbox_) {
    error.because(kNoVideoToolbox);
  }
  if (noOutputFormat_) {
    error.because(kNoOutputFormat);
  }
  if (!smallestBytes_.empty()) {
    error.because(kClipTooSmall, smallestBytes_);
  }
}

std::optional<std::string> EncoderReport::problem(const std::string& outputFile, bool wantVideo) {
  if (!pending_.empty()) {
    line(pending_);
    pending_.clear();
  }
  if (nothingEncoded_) {
    return fmt::format("no result in {}: the encoder reported \"{}\"", outputFile, kNothingEncoded);
  }
  if (wantVideo && lastFrameCount_ == 0) {
    return fmt::format("no result in {}: the encoder wrote no video frame (frame=0)", outputFile);
  }
  if (!openedOutput_) {
    return std::nullopt;
  }
  const Expected<FileStatus> status = fileStatus(outputFile);
  if (!status) {
    return fmt::format("no result in {}: {}", outputFile, status.error().message);
  }
  if (status->regular && status->size == 0) {
    return fmt::format("no result in {}: the file is empty", outputFile);
  }
  return std::nullopt;
}

}  // namespace virove::inline progress
