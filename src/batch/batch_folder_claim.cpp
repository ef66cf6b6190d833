#include "batch/batch_folder_claim.h"

#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <string_view>
#include <thread>
#include <utility>

#include "contract/owner_record.h"
#include "support/file_system.h"

namespace virove::inline batch {
namespace {

// Rounds of "create, or look at the claim that is there" before giving up
// on a claim that keeps changing hands.
constexpr int kClaimRounds = 8;
// A claim file is created empty and then written: a claim found empty is
// read again a few times before it counts as naming nobody.
constexpr int kEmptyClaimReads = 10;
constexpr auto kEmptyClaimPause = std::chrono::milliseconds(20);
constexpr std::size_t kMaxClaimBytes = 512;

std::string readClaimText(FileSystem& fs, const OpenFile& file) {
  Expected<std::string> text = fs.readStart(file, kMaxClaimBytes);
  return text ? std::move(*text) : std::string();
}

// Whether the claim's process has ended (a killed run nobody has waited for
// yet included). Only a process of this host can be
// looked at; one with this run's own pid is an earlier process's (a run holds
// one claim at a time and never looks at its own).
bool ownerHasEnded(FileSystem& fs, const OwnerRecord& owner) {
  if (owner.host != fs.hostName()) {
    return false;
  }
  if (owner.pid == fs.processId()) {
    return true;
  }
  return fs.processHasEnded(owner.pid);
}

std::string withoutLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace

RowClaim::RowClaim(FileSystem& fs, std::string path, std::uintmax_t device, std::uintmax_t inode)
    : fs_(&fs), path_(std::move(path)), device_(device), inode_(inode) {}

RowClaim::RowClaim(RowClaim&& other) noexcept
    : fs_(other.fs_),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_),
      held_(std::exchange(other.held_, false)) {}

RowClaim::~RowClaim() {
  if (!held_) {
    return;
  }
  const Expected<FileStatus> status = fs_->entryStatus(path_);
  if (status && status->device == device_ && status->number == inode_) {
    [[maybe_unused]] const MaybeError gone = fs_->remove(path_);
  }
}

Expected<ClaimAttempt> claimRow(const std::string& path, FileSystem& fs) {
  // Held from the moment this run removes an abandoned claim until its own is
  // in place (or another run's is found), so that a run which had the old
  // claim open finds it gone once it gets the lock.
  OpenFile takeoverLock;
  std::string tookOverFrom;
  for (int round = 0; round < kClaimRounds; ++round) {
    Expected<OpenFile> created = fs.createNew(path, 0644);
    if (created) {
      const std::string owner = formatOwnerRecord(OwnerRecord{fs.hostName(), fs.processId()});
      MaybeError failed = fs.writeAll(*created, owner);
      Expected<FileStatus> status = FileStatus{};
      if (!failed) {
        status = fs.status(*created);
      }
      if (failed || !status) {
        const Error cause = failed ? std::move(*failed) : std::move(status).error();
        [[maybe_unused]] const MaybeError removed = fs.remove(path);
        return Error{"cannot write the claim " + path + ": " + cause.message};
      }
      return ClaimAttempt{RowClaim(fs, path, status->device, status->number), {}, std::move(tookOverFrom)};
    }
    if (created.error().errnum != EEXIST) {
      return Error{"cannot make the claim " + path + ": " + created.error().message};
    }

    Expected<OpenFile> existing = fs.openToRead(path);
    if (!existing) {
      if (existing.error().errnum == ENOENT) {
        continue;  // released meanwhile: try again
      }
      return Error{"cannot read the claim " + path + ": " + existing.error().message};
    }
    const Expected<FileStatus> found = fs.status(*existing);
    if (!found || !found->regular) {
      return Error{"cannot read the claim " + path + ": not a regular file"};
    }
    std::string text = readClaimText(fs, *existing);
    for (int read = 1; text.empty() && read < kEmptyClaimReads; ++read) {
      std::this_thread::sleep_for(kEmptyClaimPause);
      text = readClaimText(fs, *existing);
    }
    const std::optional<OwnerRecord> owner = parseOwnerRecord(text);
    if (!owner) {
      return ClaimAttempt{std::nullopt, "an unknown run", {}};
    }
    if (!ownerHasEnded(fs, *owner)) {
      return ClaimAttempt{std::nullopt, withoutLineEnd(std::move(text)), {}};
    }
    // Abandoned. Whoever gets the lock first removes it; the others find it
    // locked and leave the row to that run. Where the folder's file system
    // takes no locks, the check below still keeps a fresh claim in place.
    if (const MaybeError locked = fs.lock(*existing); locked && locked->errnum == EWOULDBLOCK) {
      return ClaimAttempt{std::nullopt, "a run taking over from " + withoutLineEnd(std::move(text)), {}};
    }
    const Expected<FileStatus> current = fs.entryStatus(path);
    if (!current || !sameFile(*current, *found)) {
      continue;  // replaced meanwhile: look again
    }
    if (const MaybeError removed = fs.remove(path); removed && removed->errnum != ENOENT) {
      return Error{"cannot remove the abandoned claim " + path + ": " + removed->message};
    }
    tookOverFrom = withoutLineEnd(std::move(text));
    takeoverLock = std::move(*existing);
  }
  return ClaimAttempt{std::nullopt, "another run", {}};
}

}  // namespace virove::inline batch
