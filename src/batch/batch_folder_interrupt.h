#pragma once

#include <signal.h>

#include <array>
#include <string>

namespace virove::inline batch {

// Alive for a whole batch into a folder: a SIGINT, SIGTERM, SIGHUP or SIGQUIT
// that arrives while no tool runs first removes the files of the row being made,
// then takes its usual course. (One that arrives while a tool runs is relayed
// to it by the process layer and stops the batch at that row, which removes
// its files itself.) A signal found ignored stays ignored. The earlier
// dispositions come back when this goes away.
class BatchInterruptCleanup {
 public:
  BatchInterruptCleanup();
  BatchInterruptCleanup(const BatchInterruptCleanup&) = delete;
  BatchInterruptCleanup& operator=(const BatchInterruptCleanup&) = delete;
  ~BatchInterruptCleanup();

 private:
  static constexpr std::size_t kSignalCount = 4;
  std::array<struct sigaction, kSignalCount> previous_{};
  std::array<bool, kSignalCount> replaced_{};
};

// While a RowFilesGuard lives, its files (a row's claim, and its partial
// clip once this run has made it) are removed if the process ends before the
// row does: by a signal (see BatchInterruptCleanup), or by exit() (a failed
// write to standard output ends the run so). Only one guard is alive at a
// time.
class RowFilesGuard {
 public:
  explicit RowFilesGuard(const std::string& claim);
  // The row's partial clip, made by this run, is guarded from now on.
  void guardPartialClip(const std::string& partialClip);
  RowFilesGuard(const RowFilesGuard&) = delete;
  RowFilesGuard& operator=(const RowFilesGuard&) = delete;
  ~RowFilesGuard();

 private:
  std::string partialClip_;
  std::string claim_;
};

}  // namespace virove::inline batch
