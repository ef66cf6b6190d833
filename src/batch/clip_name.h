#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/date_time.h"

namespace virove::inline batch {

// What a batch row asks for: the input path as written in the list, the cut
// range in nanoseconds and the size in megabytes.
struct ClipRequest {
  std::string_view inputFile;
  std::int64_t fromNanoseconds = 0;
  std::int64_t toNanoseconds = 0;
  double sizeMegabytes = 0;
  // A range on the clock: the labels of its two dates and times (clockLabel)
  // stand for the offsets.
  std::string_view fromClock = {};
  std::string_view toClock = {};
};

// The file name a row's clip gets in a target folder, made from the request
// alone so that a row gets the same name in any list, shard or machine:
//
//   <stem>_<from>-<to>_<size>MB_<hash>.mp4
//   trip_00h00m05.000000-00h01m35.500000_20MB_3fa1c2b4d5e6.mp4
//   dashcam_2019-10-05T14h32m05-2019-10-05T14h32m40.5_20MB_8c0d2e4f6a1b.mp4
//
// The stem is the input's file name without its extension, reduced to
// letters, digits, "-", "_", "." and printable non-ASCII characters (runs of
// anything else become one "_"), without leading or trailing "-", "." or
// "_", at most 64 bytes, never a reserved device name. Offsets have a fixed
// width so that names sort by input and then by time. The hash (48 bits of the
// whole request, input path included) tells apart requests whose readable
// parts agree, such as the same file name in two folders. The name never
// contains "/", "\", ":" or any other character some file system refuses.
std::string clipFileName(const ClipRequest& request);

// The two other names a clip has in its folder while a run makes it, both
// hidden (a leading "."), so that neither is ever taken for a clip, nor
// matched by a "*.mp4" pattern:
//
//   .<clip name without .mp4>.partial.mp4   the clip being written, renamed
//                                           to the clip name when complete
//                                           (the extension chooses ffmpeg's
//                                           output format)
//   .<clip name without .mp4>.claim         the claim of the run making it
std::string partialClipFileName(std::string_view clipName);
std::string clipClaimFileName(std::string_view clipName);

// The readable stem of an input path (see clipFileName); for a range on the
// clock, a folder's path ending in "/" gives the folder's name.
std::string clipStem(std::string_view inputFile);

// "00h01m35.500000": an offset at microsecond resolution, hours at least two
// digits wide.
std::string clipOffsetLabel(std::int64_t nanoseconds);

// "2019-10-05T14h32m40.5", "2019-10-05T12h32m40Z", "2019-10-05T14h32m40+0200":
// a date and time as written (its fraction's digits as given, trailing zeros
// dropped; its zone, if one was written), in characters every file system
// takes. Two ways of writing one time (a "T" or a space, "+02:00" or "+0200")
// give one label.
std::string clockLabel(const WrittenTime& written);

}  // namespace virove::inline batch
