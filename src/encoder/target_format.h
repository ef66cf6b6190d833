#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "encoder/target_file.h"

namespace virove::inline encoder {

// ffmpeg picks the output format by the extension of the output name: the
// text after its last "." (the whole name's, folders included), matched
// without regard to case against the extensions its muxers declare. A name
// with no extension, or one no muxer declares, gets "Unable to find a
// suitable output format".
//
// The encodes write files in the private folder named with the target's
// plain extension (ScratchDir::file), so that is the extension that counts;
// a target written in place reaches ffmpeg as given.
std::string formatExtension(const TargetFile& target);

// Whether every ffmpeg build has a muxer for `extension` (mp4, mov, mkv,
// png, jpg and the like), so there is no need to ask.
bool isCommonFormatExtension(std::string_view extension);

// Whether ffmpeg writes a file with `extension` with H.264 unless told
// otherwise (its mov, mp4, matroska, ipod, f4v, ismv and raw h264 muxers).
bool defaultsToH264(std::string_view extension);

// A run of `ffmpeg` that decides the format of a name with `extension`
// exactly as an encode would and then stops, writing nothing: the output has
// every kind of stream switched off, which ffmpeg refuses after it has
// picked the format, and it lies in a folder that cannot exist (below
// /dev/null) for the one format that needs no stream.
std::vector<std::string> formatCheckArgs(const std::string& ffmpeg, const std::string& extension);

// Whether that run's standard error says it found no format.
bool reportsNoOutputFormat(std::string_view err);

// The refusal of a target ffmpeg has no format for.
std::string noOutputFormatMessage(const std::string& target);

}  // namespace virove::inline encoder
