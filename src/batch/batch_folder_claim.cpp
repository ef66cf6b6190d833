#include "batch/batch_folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <string_view>
#include <thread>
#include <utility>

#include "port/port.h"
#include "support/files.h"
#include "support/system_error.h"
#include "support/unique_fd.h"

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

std::string ownerText() { return claimOwnerText({hostName(), ::getpid()}); }

}  // namespace

std::string claimOwnerText(const ClaimOwner& owner) { return owner.host + " " + std::to_string(owner.pid) + "\n"; }

std::optional<ClaimOwner> parseOwner(std::string_view text) {
  if (text.empty() || text.back() != '\n') {
    return std::nullopt;
  }
  text.remove_suffix(1);
  const std::size_t space = text.rfind(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = text.substr(space + 1);
  long pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid > INT_MAX ||
      digits.front() == '+') {
    return std::nullopt;
  }
  return ClaimOwner{std::string(text.substr(0, space)), static_cast<pid_t>(pid)};
}

namespace {

std::string readClaimText(int fd) {
  std::string text(kMaxClaimBytes, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// Whether the claim's process has ended (a killed run nobody has waited for
// yet included). Only a process of this host can be
// looked at; one with this run's own pid is an earlier process's (a run holds
// one claim at a time and never looks at its own).
bool ownerHasEnded(const ClaimOwner& owner) {
  if (owner.host != hostName()) {
    return false;
  }
  if (owner.pid == ::getpid()) {
    return true;
  }
  return port::processHasEnded(owner.pid);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string withoutLineEnd(std::string text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace

RowClaim::RowClaim(std::string path, dev_t device, ino_t inode)
    : path_(std::move(path)), device_(device), inode_(inode) {}

RowClaim::RowClaim(RowClaim&& other) noexcept
    : path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_),
      held_(std::exchange(other.held_, false)) {}

RowClaim::~RowClaim() {
  struct stat status {};
  if (held_ && ::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

Expected<ClaimAttempt> claimRow(const std::string& path) {
  // Held from the moment this run removes an abandoned claim until its own is
  // in place (or another run's is found), so that a run which had the old
  // claim open finds it gone once it gets the lock.
  UniqueFd takeoverLock;
  std::string tookOverFrom;
  for (int round = 0; round < kClaimRounds; ++round) {
    const UniqueFd created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (created.get() >= 0) {
      const std::string owner = ownerText();
      struct stat status {};
      const ssize_t wrote = ::write(created.get(), owner.data(), owner.size());
      if (wrote != static_cast<ssize_t>(owner.size()) || ::fstat(created.get(), &status) != 0) {
        const int cause = wrote < 0 ? errno : ENOSPC;
        ::unlink(path.c_str());
        return Error{"cannot write the claim " + path + ": " + describeErrno(cause)};
      }
      return ClaimAttempt{RowClaim(path, status.st_dev, status.st_ino), {}, std::move(tookOverFrom)};
    }
    if (errno != EEXIST) {
      return Error{"cannot make the claim " + path + ": " + describeErrno(errno)};
    }

    UniqueFd existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (existing.get() < 0) {
      if (errno == ENOENT) {
        continue;  // released meanwhile: try again
      }
      return Error{"cannot read the claim " + path + ": " + describeErrno(errno)};
    }
    struct stat found {};
    if (::fstat(existing.get(), &found) != 0 || !S_ISREG(found.st_mode)) {
      return Error{"cannot read the claim " + path + ": not a regular file"};
    }
    std::string text = readClaimText(existing.get());
    for (int read = 1; text.empty() && read < kEmptyClaimReads; ++read) {
      std::this_thread::sleep_for(kEmptyClaimPause);
      text = readClaimText(existing.get());
    }
    const std::optional<ClaimOwner> owner = parseOwner(text);
    if (!owner) {
      return ClaimAttempt{std::nullopt, "an unknown run", {}};
    }
    if (!ownerHasEnded(*owner)) {
      return ClaimAttempt{std::nullopt, withoutLineEnd(std::move(text)), {}};
    }
    // Abandoned. Whoever gets the lock first removes it; the others find it
    // locked and leave the row to that run. Where the folder's file system
    // takes no locks, the check below still keeps a fresh claim in place.
    if (::flock(existing.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      return ClaimAttempt{std::nullopt, "a run taking over from " + withoutLineEnd(std::move(text)), {}};
    }
    struct stat current {};
    if (::lstat(path.c_str(), &current) != 0 || !sameFile(current, found)) {
      continue;  // replaced meanwhile: look again
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Error{"cannot remove the abandoned claim " + path + ": " + describeErrno(errno)};
    }
    tookOverFrom = withoutLineEnd(std::move(text));
    takeoverLock = std::move(existing);
  }
  return ClaimAttempt{std::nullopt, "another run", {}};
}

}  // namespace virove::inline batch
