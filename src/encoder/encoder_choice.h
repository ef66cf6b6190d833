#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/encode_args.h"
#include "support/host.h"

namespace virove::inline encoder {

// The environment variable that asks for an H.264 encoder of ffmpeg by name.
inline constexpr const char* kEncoderVariable = "VIROVE_ENCODER";

// The H.264 encoders in the output of `ffmpeg -encoders` (lines ending in
// "(codec h264)"), in listed order.
std::vector<std::string> h264Encoders(std::string_view listing);

// The encoder settings for a name: VideoToolbox with "-allow_sw 1", x264
// (libx264, libx264rgb) with two-pass, any other with neither.
Encoder encoderNamed(const std::string& name);

// What the encoder choice depends on, and its outcome.
struct EncoderRequest {
  std::string requested;  // the variable's value; empty when unset
  std::vector<std::string> available;  // h264Encoders of this ffmpeg
};

struct EncoderDecision {
  Encoder encoder;
  // The requested encoder must first be shown to open on this host.
  bool needsOpenCheck = false;
  // Why the requested encoder is not used (one line, no prefix), if so.
  std::optional<std::string> fallbackReason;
};

// Whether the choice needs this ffmpeg's list of encoders. Unasked, only
// VideoToolbox is taken over libx264, and only a macOS build of ffmpeg has it:
// elsewhere the list is not needed. A request for libx264 needs no list; any
// other request is checked against it.
bool needsEncoderListing(const std::string& requested, HostFlavour host);

// Without a request: VideoToolbox when this ffmpeg has it, libx264 otherwise.
// With one: that encoder when this ffmpeg lists it as H.264 (after an open
// check unless it is x264 or VideoToolbox), libx264 otherwise.
EncoderDecision decideEncoder(const EncoderRequest& request);

// The arguments (program first) of a one-frame trial encode with `name`,
// which fails when the encoder cannot open (no device, no driver).
std::vector<std::string> openCheckArgs(const std::string& ffmpeg, const std::string& name);

// The arguments that list this ffmpeg's encoders.
std::vector<std::string> encoderListingArgs(const std::string& ffmpeg);

}  // namespace virove::inline encoder
