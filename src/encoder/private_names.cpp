/*
 * Replaces paths of private files in message text with the target's name. The free function
 * rewrites a complete text in one pass; the filter buffers a stream and gives it only text up to a
 * record end, so that a path split between pieces is whole when searched.
 */
#include "encoder/private_names.h"

#include <utility>

namespace virove::inline encoder {
namespace {

constexpr std::size_t kLongestHeld = 64 * 1024;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string withTargetForPrivateFiles(std::string_view text, std::string_view folder, std::string_view target) {
  if (folder.empty()) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = text.find(folder, from);
    // One past the expected slash: a 3-character folder found at 5 gives 9, and text[8] must be
    // '/'.
    const std::size_t nameAt = at == std::string_view::npos ? at : at + folder.size() + 1;
    if (at == std::string_view::npos || nameAt > text.size() || text[nameAt - 1] != '/') {
      // Without the slash, only one character is passed over, so a match overlapping this one can
      // still be found.
      const std::size_t end = at == std::string_view::npos ? text.size() : at + 1;
      out.append(text.substr(from, end - from));
      from = end;
      continue;
    }
    std::size_t nameEnd = nameAt;
    while (nameEnd < text.size() && isNameChar(text[nameEnd])) {
      ++nameEnd;
    }
    if (nameEnd == nameAt) {  // the folder itself
      out.append(text.substr(from, nameAt - from));
      from = nameAt;
      continue;
    }
    out.append(text.substr(from, at - from));
    out.append(target);
    from = nameEnd;
  }
  return out;
}

PrivateNameFilter::PrivateNameFilter(std::string folder, std::string target)
    : folder_(std::move(folder)), target_(std::move(target)) {}

std::string PrivateNameFilter::take(std::string_view piece) {
  const std::size_t end = piece.find_last_of("\r\n");
  if (end == std::string_view::npos) {
    pending_.append(piece);
    // No line end for this long: not a message, passed on as it is.
    return pending_.size() > kLongestHeld ? finish() : "";
  }
  // With "./p/enc" pending, the piece "ode-1\n" completes the name before the search; what follows
  // the last line end becomes the new pending text.
  pending_.append(piece.substr(0, end + 1));
  std::string shown = withTargetForPrivateFiles(pending_, folder_, target_);
  pending_.assign(piece.substr(end + 1));
  return shown;
}

std::string PrivateNameFilter::finish() {
  std::string shown = withTargetForPrivateFiles(pending_, folder_, target_);
  pending_.clear();
  return shown;
}

}  // namespace virove::inline encoder
