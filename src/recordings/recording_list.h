#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/expected.h"
#include "support/file_system.h"

namespace virove::inline recordings {

// One recording of a camera's folder.
struct Recording {
  std::string name;  // as the folder holds it
  std::string path;  // the folder joined with the name
};

// A folder holding more entries than this (of any kind, hidden ones too) is
// refused while it is read: no more than one entry over it is ever held.
inline constexpr std::size_t kMaxFolderEntries = 10'000;

// Why a folder gives no list of recordings.
inline constexpr ErrorCause kTooManyFolderEntries{"too many entries in the recordings folder"};
inline constexpr ErrorCause kUnreadableRecordingsFolder{"the recordings folder cannot be read"};
inline constexpr ErrorCause kNoRecordings{"no video in the recordings folder"};

// Whether the name ends in a video extension cameras and recorders write, in
// any letter case: mp4 mov m4v mkv avi ts mts m2ts m2t mpg mpeg vob mod tod
// 3gp 3g2 webm flv f4v wmv asf mxf dv ogv.
bool hasVideoExtension(std::string_view name);

// Natural name order: runs of digits compare as numbers (FILE2 before
// FILE10), everything else byte by byte; names equal that way (FILE02 and
// FILE2) are ordered by their plain bytes.
bool naturalLess(std::string_view a, std::string_view b);

// The folder joined with a name in it ("dir" and "a.mp4": "dir/a.mp4").
std::string joinedPath(const std::string& folder, std::string_view name);

// The recordings of a camera's folder, in natural name order: the regular
// files (a symbolic link counts as what it leads to, as ffprobe opens it)
// whose names have a video extension, hidden names (a leading ".") left out.
// Errors: the folder cannot be opened or read (kind Io, its errno,
// kUnreadableRecordingsFolder); it holds more than kMaxFolderEntries entries
// (kTooManyFolderEntries); it holds no recording (kNoRecordings).
Expected<std::vector<Recording>> listRecordings(FileSystem& fs, const std::string& folder);

}  // namespace virove::inline recordings
