#pragma once

#include <string>
#include <vector>

namespace virove::testing {

// What ffprobe reports about a produced file.
struct MediaInfo {
  bool readable = false;
  std::vector<std::string> streamTypes;  // "video", "audio", ...
  std::string videoCodec;
  int width = 0;
  int height = 0;
  double duration = 0;
  long long size = 0;
};

MediaInfo probeMedia(const std::string& path);

// The first frame of an image or video as packed RGB24 bytes.
std::string rgbFrame(const std::string& path);

// The frame numbered `index` (from 0, decoding from the start) of a video,
// through `filter`, as packed RGB24 bytes; empty when there is none.
std::string rgbFrameAt(const std::string& path, int index, const std::string& filter = "null");

// How many video frames a file holds, counted by decoding it; -1 when
// ffprobe cannot read it.
int frameCount(const std::string& path);

// Mean absolute difference per byte of two RGB frames of width `width`, over
// the rectangle [x, x+w) × [y, y+h).
double regionDifference(const std::string& a, const std::string& b, int width, int x, int y, int w, int h);

// Peak signal-to-noise ratio in dB of two RGB frames of the same size
// (identical frames: 100; frames of different sizes or none: 0).
double psnr(const std::string& a, const std::string& b);

// ffmpeg's SSIM of every frame of the video `clip` against `source`, the
// mean over the clip ("All"); -1 when ffmpeg cannot tell.
double clipSsim(const std::string& clip, const std::string& source);

}  // namespace virove::testing
