#include "progress/encoder_report.h"

#include <fmt/format.h>

#include "support/files.h"

namespace virove::inline progress {
namespace {

constexpr std::string_view kNothingEncoded = "Output file is empty, nothing was encoded";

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
  if (text.find("Unrecognized option 'allow_sw'") != std::string_view::npos ||
      text.find("Unknown encoder 'h264_videotoolbox'") != std::string_view::npos) {
    lacksVideoToolbox_ = true;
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

bool EncoderReport::lacksVideoToolbox() {
  if (!pending_.empty()) {
    line(pending_);
    pending_.clear();
  }
  return lacksVideoToolbox_;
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
