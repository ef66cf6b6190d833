/*
 * Passes a tool's standard error on live and reduces the finished run to a yes/no answer, an exit
 * status or one line of text. With private files given, each piece goes through a name filter
 * before it is written; otherwise it is written unchanged.
 */
#include "encoder/tool_run.h"

#include <optional>

#include <sys/wait.h>

#include "encoder/private_names.h"
#include "support/console.h"

namespace virove::inline encoder {

void writeStderr(std::string_view text) { sharedConsole().writeErr(text); }

ChildRun runShown(ToolRunner& runner, const std::vector<std::string>& args,
                  const PrivateFiles* privateFiles) {
  std::optional<PrivateNameFilter> filter;
  if (privateFiles != nullptr) {
    filter.emplace(privateFiles->folder, privateFiles->target);
  }
  ChildRun run = runner.runToEnd(args, [&](std::string_view piece) {
    if (filter) {
      writeStderr(filter->take(piece));
    } else {
      writeStderr(piece);
    }
  });
  if (filter) {
    // finish() ends the filtered text, so it must come after the last take(), when the run is
    // over.
    writeStderr(filter->finish());
  }
  return run;
}

bool succeeded(const ChildRun& run) {
  return run.failure.empty() && WIFEXITED(run.waitStatus) && WEXITSTATUS(run.waitStatus) == 0;
}

int failureExitStatus(const ChildRun& run) {
  if (!run.failure.empty()) {
    return 1;
  }
  if (WIFSIGNALED(run.waitStatus)) {
    return 128 + WTERMSIG(run.waitStatus);
  }
  const int status = WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : 1;
  // Exit status 0 becomes 1 here, so the function never returns success.
  return status != 0 ? status : 1;
}

std::string lastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  // "a\nb \n" is first trimmed to "a\nb" and gives "b"; with no line break the whole text is the
  // line.
  const std::size_t start = text.find_last_of("\r\n");
  return std::string(text.substr(start == std::string_view::npos ? 0 : start + 1).substr(0, 200));
}

}  // namespace virove::inline encoder
