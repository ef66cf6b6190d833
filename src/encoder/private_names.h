#pragma once

#include <string>
#include <string_view>

namespace virove::inline encoder {

// ffmpeg names the files it writes in its messages ("Unable to find a
// suitable output format for './.virove-ffmpeg-J8OlUh/encode-1'"); the files
// of the driver's private folder mean nothing to the user, who gave the
// target. These put the target in their place.

// `text` with every path of a file in `folder` (the folder's path, "/", then
// letters, digits, ".", "_" and "-") replaced by `target`.
std::string withTargetForPrivateFiles(std::string_view text, std::string_view folder, std::string_view target);

// The same for text that arrives in pieces split anywhere: whole records (up
// to a line end or carriage return, as ffmpeg ends its lines and progress
// reports) are given back at once, the rest is held until its end comes.
class PrivateNameFilter {
 public:
  PrivateNameFilter(std::string folder, std::string target);

  // What can be shown of the text so far, after `piece`.
  std::string take(std::string_view piece);
  // What is still held, at the end of the text.
  std::string finish();

 private:
  std::string folder_;
  std::string target_;
  std::string pending_;
};

}  // namespace virove::inline encoder
