#include "batch/row_faults.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "clip/clip_offset.h"
#include "clip/request_faults.h"

namespace virove::inline batch {

std::vector<std::string> rowFaults(const ListRow& row, bool lookAtInput) {
  std::vector<std::string> faults;
  if (lookAtInput) {
    if (std::optional<std::string> fault = inputFault(row.input, pathState(row.input), true)) {
      faults.push_back(std::move(*fault));
    }
  }
  for (const auto& [name, text] : {std::pair{"cut-from", &row.cutFrom}, std::pair{"cut-to", &row.cutTo}}) {
    if (!parseClipOffset(*text)) {
      faults.push_back(fmt::format("{} ({}) is no offset: {}", name, *text, kOffsetForms));
    }
  }
  if (std::optional<std::string> fault = rangeFault(row.cutFrom, row.cutTo, true)) {
    faults.push_back(std::move(*fault));
  }
  if (std::optional<std::string> fault = sizeFault(row.size, true)) {
    faults.push_back(std::move(*fault));
  }
  return faults;
}

std::string rowFailureCause(const Error& error, const ListRow& row, const std::string& ffprobeBin) {
  if (error.kind == ErrorKind::ToolFailed && quietProbeFailed(error.message, ffprobeBin, row.input)) {
    const PathState state = pathState(row.input);
    if (state == PathState::File) {
      return noVideoFault(row.input, true);
    }
    if (std::optional<std::string> fault = inputFault(row.input, state, true)) {
      return std::move(*fault);
    }
  }
  return error.brief.empty() ? error.message : error.brief;
}

}  // namespace virove::inline batch
