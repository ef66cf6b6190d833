#pragma once

// The owner record: who made a file other runs look at (a folder batch's
// claim beside a clip, virove-ffmpeg's owner.lock in its scratch folder), so
// that a later run can tell one whose process has ended. One line:
//
//   <host> <pid>\n
//
// The host is whatever comes before the last blank (a host name holds none);
// the pid is a positive decimal number without sign.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace virove::inline contract {

struct OwnerRecord {
  std::string host;
  pid_t pid = 0;

  friend bool operator==(const OwnerRecord&, const OwnerRecord&) = default;
};

// This process on this host.
OwnerRecord thisProcessOwner();

// The record's text, line end included.
std::string formatOwnerRecord(const OwnerRecord& owner);

// "<host> <pid>", as lines name the owner.
std::string ownerName(const OwnerRecord& owner);

// The record a file's whole text holds; nothing for any other text.
std::optional<OwnerRecord> parseOwnerRecord(std::string_view text);

// Whether the owner is a process of this host that has ended (one killed and
// not yet waited for included). A process of another host cannot be looked
// at from here: it counts as alive.
bool ownerProcessHasEnded(const OwnerRecord& owner);

}  // namespace virove::inline contract
