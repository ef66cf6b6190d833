#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/file_system.h"

namespace virove::inline batch {

// The claim a run holds on a row of a batch into a folder while it makes the
// row's clip: a file beside the clip, created exclusively (O_CREAT|O_EXCL),
// holding "<host> <pid>" and a line end, and removed when the row ends. Runs
// on one host, or on several hosts sharing the folder, therefore make each
// row once.
class RowClaim {
 public:
  RowClaim(FileSystem& fs, std::string path, std::uintmax_t device, std::uintmax_t inode);
  RowClaim(RowClaim&& other) noexcept;
  RowClaim& operator=(RowClaim&&) = delete;
  RowClaim(const RowClaim&) = delete;
  RowClaim& operator=(const RowClaim&) = delete;
  // Removes the claim file, if it is still the one this run made.
  ~RowClaim();

  const std::string& path() const { return path_; }

 private:
  FileSystem* fs_;
  std::string path_;
  std::uintmax_t device_ = 0;
  std::uintmax_t inode_ = 0;
  bool held_ = true;
};

struct ClaimAttempt {
  // Set when this run now holds the row.
  std::optional<RowClaim> claim;
  // Otherwise: who holds it, as its claim file says ("<host> <pid>"), or
  // "an unknown run" when the file names nobody.
  std::string heldBy;
  // When this run holds the row after removing the claim of a run that
  // ended without removing it: that run ("<host> <pid>").
  std::string tookOverFrom;
};

// Claims the row whose claim file is `path`. A claim that is there already
// is respected, unless it names a process of this host that no longer exists
// (a run killed with SIGKILL, or on a machine that went down): that claim is
// taken over. A claim of another host is always respected: its process
// cannot be seen from here. Runs that find the same abandoned claim at once
// take turns on a lock of that file, so that only one of them takes it over.
// The error says why the claim file could not be made or read. Every call
// goes through `fs`.
Expected<ClaimAttempt> claimRow(const std::string& path, FileSystem& fs = systemFileSystem());

}  // namespace virove::inline batch
