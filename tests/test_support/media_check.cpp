/*
 * Inspects media files by running the system's ffprobe and ffmpeg and parsing their output, and
 * compares decoded frames in memory. The frame readers return raw RGB24 bytes, which
 * regionDifference and psnr take as input. A tool that fails shows up in the result, such as an
 * empty frame or a negative number, not as an exception from the checks here.
 */
#include "test_support/media_check.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "test_support/process.h"

namespace virove::testing {

MediaInfo probeMedia(const std::string& path) {
  MediaInfo info;
  const ProgramRun run = runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_type,codec_name,width,height:format=duration,size", "-of",
                                     "default=nw=1", path});
  if (run.exitStatus != 0) {
    return info;
  }
  info.readable = true;
  std::istringstream lines(run.out);
  std::string line;
  // ffprobe prints a stream's codec_name before its codec_type, so this holds the name belonging
  // to the type read next.
  std::string codec;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "codec_name") {
      codec = value;
    } else if (key == "codec_type") {
      info.streamTypes.push_back(value);
      // The first video stream gives the codec; later ones add only their type.
      if (value == "video" && info.videoCodec.empty()) {
        info.videoCodec = codec;
      }
    } else if (key == "width" && info.width == 0) {
      info.width = std::atoi(value.c_str());
    } else if (key == "height" && info.height == 0) {
      info.height = std::atoi(value.c_str());
    } else if (key == "duration" && value != "N/A") {
      info.duration = std::atof(value.c_str());
    } else if (key == "size") {
      info.size = std::atoll(value.c_str());
    }
  }
  return info;
}

std::string rgbFrame(const std::string& path) {
  const ProgramRun run = runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f",
                                     "rawvideo", "-pix_fmt", "rgb24", "-"});
  return run.exitStatus == 0 ? run.out : "";
}

std::string rgbFrameAt(const std::string& path, int index, const std::string& filter) {
  // The backslash keeps the comma inside eq() from ending the filter: index 3 gives
  // select=eq(n\,3),null with the default filter.
  const ProgramRun run = runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-vf",
                                     "select=eq(n\\," + std::to_string(index) + ")," + filter, "-frames:v",
                                     "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  return run.exitStatus == 0 ? run.out : "";
}

int frameCount(const std::string& path) {
  const ProgramRun run =
      runProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
  return run.exitStatus == 0 ? std::atoi(run.out.c_str()) : -1;
}

double regionDifference(const std::string& a, const std::string& b, int width, int x, int y, int w, int h) {
  long long total = 0;
  long long count = 0;
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) {
      for (int channel = 0; channel < 3; ++channel) {
        // Three bytes a pixel, rows without padding: with width 4, row 1, column 2 and channel 0
        // this is (4 + 2) * 3 = 18.
        const std::size_t i = (static_cast<std::size_t>(row) * width + col) * 3 + channel;
        if (i >= a.size() || i >= b.size()) {
          // Bytes differ by at most 255, so this value cannot be mistaken for a real mean.
          return 1e9;
        }
        total += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
        ++count;
      }
    }
  }
  return count == 0 ? 0 : static_cast<double>(total) / static_cast<double>(count);
}

double psnr(const std::string& a, const std::string& b) {
  if (a.empty() || a.size() != b.size()) {
    return 0;
  }
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    squares += d * d;
  }
  // Identical frames would divide by zero below.
  if (squares == 0) {
    return 100;
  }
  // The size counts bytes, so this is 255² over the mean squared error: if every byte differs by
  // 255 the ratio is 1 and the result 0 dB.
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

double clipSsim(const std::string& clip, const std::string& source) {
  const ProgramRun run = runProgram({"/usr/bin/ffmpeg", "-hide_banner", "-nostats", "-i", clip, "-i", source,
                                     "-lavfi", "[0:v][1:v]ssim", "-f", "null", "-"});
  // The summary comes at the end of ffmpeg's log, hence the search from the back; the 5 added
  // below is the length of " All:".
  const std::size_t at = run.err.rfind(" All:");
  if (run.exitStatus != 0 || at == std::string::npos) {
    return -1;
  }
  return std::atof(run.err.c_str() + at + 5);
}

}  // namespace virove::testing
