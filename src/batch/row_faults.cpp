/*
 * Judges a list row twice: before its clip is made, and again once making it has failed. The first
 * check gathers the faults of input, range and size side by side, so that one bad column does not
 * hide another. After a failure a single cause is picked, starting from what the path itself shows
 * and ending with the error's own texts.
 */
#include "batch/row_faults.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "clip/clip_offset.h"
#include "clip/request_faults.h"
#include "probe/probe.h"
#include "support/date_time.h"

namespace virove::inline batch {

std::vector<std::string> rowFaults(const ListRow& row, bool lookAtInput) {
  std::vector<std::string> faults;
  // A row may cut a folder of recordings, or one, by the clock.
  const bool byClock = looksLikeDateTime(row.cutFrom) || looksLikeDateTime(row.cutTo);
  if (lookAtInput) {
    const PathState state = pathState(row.input);
    // With a clock range a folder is a valid input, so that fault alone is dropped; one for
    // another path state still counts.
    if (std::optional<std::string> fault = inputFault(row.input, state, true);
        fault && !(byClock && state == PathState::Folder)) {
      faults.push_back(std::move(*fault));
    }
  }
  if (byClock) {
    if (std::optional<std::string> fault = clockRangeFault(row.cutFrom, row.cutTo)) {
      faults.push_back(std::move(*fault));
    }
  } else {
    for (const auto& [name, text] : {std::pair{"cut-from", &row.cutFrom}, std::pair{"cut-to", &row.cutTo}}) {
      if (!parseClipOffset(*text)) {
        faults.push_back(fmt::format("{} ({}) is no offset: {}", name, *text, kOffsetForms));
      }
    }
    if (std::optional<std::string> fault = rangeFault(row.cutFrom, row.cutTo, true)) {
      faults.push_back(std::move(*fault));
    }
  }
  if (std::optional<std::string> fault = sizeFault(row.size, true)) {
    faults.push_back(std::move(*fault));
  }
  return faults;
}

std::optional<std::string> rowShortCause(const Error& error, const ListRow& row) {
  // The path is looked at anew here, after the failure. If it shows no fault, the error's brief
  // text decides.
  if (error.causedBy(kQuietProbeFailure)) {
    const PathState state = pathState(row.input);
    if (state == PathState::File) {
      return noVideoFault(row.input, true);
    }
    if (std::optional<std::string> fault = inputFault(row.input, state, true)) {
      return fault;
    }
  }
  if (error.brief.empty()) {
    return std::nullopt;
  }
  return error.brief;
}

std::string rowFailureCause(const Error& error, const ListRow& row) {
  return rowShortCause(error, row).value_or(error.message);
}

}  // namespace virove::inline batch
