/*
 * Judges a target's output format by its extension: fixed lists settle familiar ones without
 * running anything, and a probe command, whose error text is then searched, puts the question to
 * ffmpeg itself.
 */
#include "encoder/target_format.h"

#include <array>

#include "encoder/scratch_dir.h"
#include "support/ascii.h"

namespace virove::inline encoder {

std::string formatExtension(const TargetFile& target) {
  if (!target.writeInPlace) {
    return plainExtension(target.given);
  }
  // The last dot of the whole path counts, even one in a folder's name: "/run.d/out" gives
  // "d/out", "/dev/null" an empty string.
  const std::size_t dot = target.given.rfind('.');
  return dot == std::string::npos ? "" : target.given.substr(dot + 1);
}

bool isCommonFormatExtension(std::string_view extension) {
  // The mov, matroska, mpegts, avi and image2 muxers: part of every build.
  constexpr std::array<std::string_view, 11> kCommon{"mp4", "m4v", "mov", "mkv", "ts",  "avi",
                                                     "png", "jpg", "jpeg", "bmp", "tiff"};
  for (const std::string_view common : kCommon) {
    if (equalsIgnoringAsciiCase(extension, common)) {
      return true;
    }
  }
  return false;
}

// "ts" and "avi" are left out because ffmpeg's default video codec for them is not H.264.
bool defaultsToH264(std::string_view extension) {
  constexpr std::array<std::string_view, 9> kH264{"mp4", "m4v", "mov", "mkv", "f4v", "ismv", "psp", "h264", "264"};
  for (const std::string_view name : kH264) {
    if (equalsIgnoringAsciiCase(extension, name)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> formatCheckArgs(const std::string& ffmpeg, const std::string& extension) {
  // /dev/null is no folder, so the probe creates no file and fails even for a known format: only
  // the error text tells the cases apart.
  return {ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-vn", "-an", "-sn", "-dn",
          "/dev/null/format-check." + extension};
}

bool reportsNoOutputFormat(std::string_view err) {
  return err.find("Unable to find a suitable output format") != std::string_view::npos;
}

std::string noOutputFormatMessage(const std::string& target) {
  return "refusing to encode: ffmpeg has no output format for the target " + target +
         " (it picks one by the name's extension)";
}

}  // namespace virove::inline encoder
