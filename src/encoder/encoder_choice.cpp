/*
 * Chooses the H.264 encoder for a run and builds the ffmpeg command lines that the choice rests
 * on. The output of the command from encoderListingArgs is what h264Encoders parses into names,
 * and decideEncoder looks a request up among them. Each outcome passes through encoderNamed, so an
 * encoder's settings depend on its name alone. Nothing here starts a process.
 */
#include "encoder/encoder_choice.h"

#include <algorithm>

namespace virove::inline encoder {
namespace {

constexpr std::string_view kVideoToolbox = "h264_videotoolbox";

bool isX264(const std::string& name) { return name == "libx264" || name == "libx264rgb"; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      ++i;
    }
    if (i > start) {
      out.push_back(line.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> h264Encoders(std::string_view listing) {
  std::vector<std::string> out;
  while (!listing.empty()) {
    const std::size_t end = std::min(listing.find('\n'), listing.size());
    std::string_view line = listing.substr(0, end);
    // A last line without a newline has end == listing.size(): for "ab" end + 1 is 3, and the
    // clamp to 2 keeps remove_prefix within the view.
    listing.remove_prefix(std::min(end + 1, listing.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.remove_suffix(1);
    }
    // ffmpeg's legend row " V..... = Video" also has three fields and a six-character flag field,
    // so only the test of the line's ending keeps "=" from being taken as a name.
    const std::vector<std::string_view> fields = words(line);
    // " V....D libx264   libx264 H.264 / AVC ... (codec h264)"
    if (fields.size() >= 3 && fields[0].size() == 6 && fields[0][0] == 'V' && line.ends_with("(codec h264)")) {
      out.emplace_back(fields[1]);
    }
  }
  return out;
}

Encoder encoderNamed(const std::string& name) {
  Encoder encoder;
  encoder.name = name;
  encoder.allowSoftware = name == kVideoToolbox;
  encoder.twoPass = isX264(name);
  // What this ffmpeg's encoders take (ffmpeg -h encoder=NAME): VA-API only
  // its hardware frames, Quick Sync NV12 (8-bit 4:2:0 too), x264's RGB
  // variant RGB alone; the others, x264 and VideoToolbox among them, yuv420p.
  if (name == "h264_vaapi" || name == "libx264rgb") {
    encoder.pixelFormat.clear();
  } else if (name == "h264_qsv") {
    encoder.pixelFormat = "nv12";
  }
  return encoder;
}

bool needsEncoderListing(const std::string& requested, HostFlavour host) {
  // With an empty list decideEncoder settles an empty request on libx264, so other hosts can do
  // without one.
  if (requested.empty()) {
    return host == HostFlavour::Darwin;
  }
  return requested != "libx264";
}

EncoderDecision decideEncoder(const EncoderRequest& request) {
  const auto has = [&](std::string_view name) {
    return std::find(request.available.begin(), request.available.end(), name) != request.available.end();
  };
  EncoderDecision decision;
  if (request.requested.empty()) {
    decision.encoder = encoderNamed(has(kVideoToolbox) ? std::string(kVideoToolbox) : "libx264");
    return decision;
  }
  // Answered before the list is looked at, in step with needsEncoderListing: an empty list must
  // not produce a fallbackReason here.
  if (request.requested == "libx264") {
    decision.encoder = encoderNamed("libx264");
    return decision;
  }
  if (!has(request.requested)) {
    decision.encoder = encoderNamed("libx264");
    decision.fallbackReason = "this ffmpeg has no H.264 encoder named " + request.requested;
    return decision;
  }
  decision.encoder = encoderNamed(request.requested);
  // A listed encoder may still lack its device or driver: h264_vaapi gives true here, libx264rgb
  // false.
  decision.needsOpenCheck = !isX264(request.requested) && request.requested != kVideoToolbox;
  return decision;
}

std::vector<std::string> openCheckArgs(const std::string& ffmpeg, const std::string& name) {
  // The lavfi source generates the picture and the null muxer discards the result, so the trial
  // needs no files; without the frame limit the source would never end.
  return {ffmpeg, "-hide_banner", "-loglevel", "error", "-f",      "lavfi", "-i",
          "color=size=640x360:rate=30", "-frames:v", "1",        "-c:v",  name, "-f", "null", "-"};
}

std::vector<std::string> encoderListingArgs(const std::string& ffmpeg) {
  return {ffmpeg, "-hide_banner", "-encoders"};
}

}  // namespace virove::inline encoder
