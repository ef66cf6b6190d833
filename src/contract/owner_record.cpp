/*
 * Writes and reads the one-line owner record and asks whether its process is gone.
 * formatOwnerRecord is ownerName plus a line feed, and parseOwnerRecord takes exactly that form
 * back.
 */
#include "contract/owner_record.h"

#include <unistd.h>

#include <charconv>
#include <climits>

#include "port/port.h"
#include "support/files.h"

namespace virove::inline contract {

OwnerRecord thisProcessOwner() { return OwnerRecord{hostName(), ::getpid()}; }

std::string ownerName(const OwnerRecord& owner) { return owner.host + " " + std::to_string(owner.pid); }

std::string formatOwnerRecord(const OwnerRecord& owner) { return ownerName(owner) + "\n"; }

std::optional<OwnerRecord> parseOwnerRecord(std::string_view text) {
  // The line feed proves the record was written to its end; a text cut short, such as "host 12" of
  // "host 123", is refused.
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
  // The upper bound keeps the cast to pid_t from changing the number.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid > INT_MAX) {
    return std::nullopt;
  }
  return OwnerRecord{std::string(text.substr(0, space)), static_cast<pid_t>(pid)};
}

bool ownerProcessHasEnded(const OwnerRecord& owner) {
  // The host is compared first, since a pid means nothing on another machine.
  return owner.host == hostName() && port::processHasEnded(owner.pid);
}

}  // namespace virove::inline contract
