#pragma once

#include <string>
#include <vector>

#include "encoder/clip_list.h"
#include "encoder/size_plan.h"

namespace virove::inline encoder {

// The H.264 encoder a transcode runs with.
struct Encoder {
  std::string name = "libx264";
  // VideoToolbox keeps "-allow_sw 1", so that it may fall back to software.
  bool allowSoftware = false;
  // Whether the encoder reads a first pass's statistics (x264 does).
  bool twoPass = true;
  // The 8-bit 4:2:0 picture format the clip is encoded in, which every
  // player takes, whatever the source's bit depth and chroma; empty for an
  // encoder that takes no such format (hardware frames, RGB).
  std::string pixelFormat = "yuv420p";
};

// Options every run starts with: no banner or stream dump, warnings and
// errors only, progress reports kept, and a run that writes no frame fails.
std::vector<std::string> commonOptions();

// Where one encode writes.
struct EncodeFiles {
  std::string output;
  std::string passLog;  // the statistics prefix of two-pass encodes
};

// The argument list of one encode of a clip (the program first): the
// elements of the list that asked for it with the encoder, the bitrate of
// `step` and the output replaced. A clip's one piece is read from its seek
// and filtered with -vf; a joined clip's pieces are read from their seeks
// for their lengths and joined by their filter graph (-filter_complex, the
// stream "[v]" mapped). The first encode at the requested bitrate carries the
// bitrate text exactly as given; rescaled ones carry whole bits per second.
// x264 steps carry their rate tolerance and faster settings as x264 options.
std::vector<std::string> cutEncodeArgs(const std::string& ffmpeg, const ClipCut& cut, const Encoder& encoder,
                                       const EncodeStep& step, const EncodeFiles& files,
                                       bool requestedBitrate);

// The same for the clip of a transcode list.
std::vector<std::string> transcodeEncodeArgs(const std::string& ffmpeg, const TranscodeList& list,
                                             const Encoder& encoder, const EncodeStep& step,
                                             const EncodeFiles& files, bool requestedBitrate);

// The argument list of a still-frame capture writing to `output`. A still
// ffmpeg writes with H.264 (`h264Still`: the target's format defaults to it)
// is encoded in 8-bit 4:2:0, as clips are.
std::vector<std::string> captureEncodeArgs(const std::string& ffmpeg, const CaptureList& list,
                                           const std::string& output, bool h264Still = false);

}  // namespace virove::inline encoder
