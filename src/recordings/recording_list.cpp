/*
 * Turns a camera's folder into a sorted list of its video files. listRecordings reads a bounded
 * number of names, drops the unsuitable ones by name, asks the file system about the rest, and
 * sorts what remains with naturalLess. Every failure comes back as an Error with a cause attached,
 * and a successful list is never empty. Nothing is kept between calls.
 */
#include "recordings/recording_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "support/ascii.h"

namespace virove::inline recordings {
namespace {

// Written without the dot, as hasVideoExtension looks up only what follows it. The size must equal
// the number of entries: a larger one would leave empty entries, which would match a name ending
// in a dot, such as "clip.".
constexpr std::array<std::string_view, 24> kVideoExtensions{
    "mp4", "mov", "m4v", "mkv", "avi", "ts",  "mts", "m2ts", "m2t", "mpg", "mpeg", "vob",
    "mod", "tod", "3gp", "3g2", "webm", "flv", "f4v", "wmv", "asf", "mxf", "dv",  "ogv"};

// The run of digits at the start of `text`, and the rest.
std::pair<std::string_view, std::string_view> digitRun(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isAsciiDigit(text[end])) {
    ++end;
  }
  return {text.substr(0, end), text.substr(end)};
}

// -1, 0 or 1 as the numbers two runs of digits write compare.
int compareNumbers(std::string_view a, std::string_view b) {
  // "007" becomes "7" and "000" becomes empty, so zeros of any length are equal.
  const auto stripZeros = [](std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
  };
  a = stripZeros(a);
  b = stripZeros(b);
  // With no leading zeros the longer run is the larger number. Nothing is converted to an integer,
  // so a run of any length cannot overflow.
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

Error unreadable(const std::string& folder, Error failed) {
  failed.message = fmt::format("cannot read the recordings folder {}: {}", folder, failed.message);
  return std::move(failed).because(kUnreadableRecordingsFolder, folder);
}

}  // namespace

bool hasVideoExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // The last dot decides, so "a.mp4.tmp" is no video; a dot in first place starts a hidden name,
  // not an extension.
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  return std::any_of(kVideoExtensions.begin(), kVideoExtensions.end(),
                     [&](std::string_view known) { return equalsIgnoringAsciiCase(known, extension); });
}

bool naturalLess(std::string_view a, std::string_view b) {
  std::string_view restA = a;
  std::string_view restB = b;
  while (!restA.empty() && !restB.empty()) {
    if (isAsciiDigit(restA.front()) && isAsciiDigit(restB.front())) {
      const auto [numberA, afterA] = digitRun(restA);
      const auto [numberB, afterB] = digitRun(restB);
      if (const int order = compareNumbers(numberA, numberB); order != 0) {
        return order < 0;
      }
      // Equal numbers may differ in length ("02" and "2"), so each side steps past its own run.
      restA = afterA;
      restB = afterB;
      continue;
    }
    if (restA.front() != restB.front()) {
      // Compared as unsigned so that bytes above 127 sort after ASCII even where char is signed.
      return static_cast<unsigned char>(restA.front()) < static_cast<unsigned char>(restB.front());
    }
    restA.remove_prefix(1);
    restB.remove_prefix(1);
  }
  if (restA.empty() != restB.empty()) {
    return restA.empty();
  }
  // Only identical names tie, so the sorted order does not depend on the order the folder gave.
  return a < b;
}

std::string joinedPath(const std::string& folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') {
    return folder + std::string(name);
  }
  return folder + "/" + std::string(name);
}

Expected<std::vector<Recording>> listRecordings(FileSystem& fs, const std::string& folder) {
  Expected<OpenFile> opened = fs.openFolder(folder);
  if (!opened) {
    return unreadable(folder, std::move(opened).error());
  }
  // Asking for one name over the limit tells a full folder (10,000, accepted) from an overfull one
  // (10,001, refused).
  Expected<std::vector<std::string>> names = fs.names(*opened, kMaxFolderEntries + 1);
  if (!names) {
    return unreadable(folder, std::move(names).error());
  }
  if (names->size() > kMaxFolderEntries) {
    return Error{fmt::format("the recordings folder {} holds more than {} entries; split it into smaller folders",
                             folder, kMaxFolderEntries)}
        .because(kTooManyFolderEntries, folder);
  }
  std::vector<Recording> found;
  for (std::string& name : *names) {
    if (name.starts_with('.') || !hasVideoExtension(name)) {
      continue;
    }
    std::string path = joinedPath(folder, name);
    const Expected<FileStatus> status = fs.status(path);
    // An entry whose status cannot be read is passed over and does not fail the list.
    if (status && status->regular) {
      found.push_back({std::move(name), std::move(path)});
    }
  }
  if (found.empty()) {
    return Error{fmt::format("the recordings folder {} holds no video (no regular file named *.mp4, *.mov, *.ts, ...)",
                             folder)}
        .because(kNoRecordings, folder);
  }
  std::sort(found.begin(), found.end(),
            [](const Recording& a, const Recording& b) { return naturalLess(a.name, b.name); });
  return found;
}

}  // namespace virove::inline recordings
