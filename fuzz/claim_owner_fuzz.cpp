// The owner a folder batch's claim file names ("<host> <pid>\n"). A text it
// accepts ends in a line end and names a pid from 1 to INT_MAX, and the
// owner written again reads as the same owner; an owner written from any
// host without a line end and any such pid reads back as itself.
#include <climits>
#include <cstdint>
#include <string>

#include "batch/batch_folder_claim.h"
#include "fuzz_check.h"

using namespace virove;
using virove::fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<ClaimOwner> owner = parseOwner(text)) {
    FUZZ_CHECK(text.ends_with('\n'), shown(text));
    FUZZ_CHECK(owner->pid >= 1, shown(text));
    const std::optional<ClaimOwner> again = parseOwner(claimOwnerText(*owner));
    FUZZ_CHECK(again && again->host == owner->host && again->pid == owner->pid, shown(text));
  }
  // The first four bytes choose a pid, the rest is the host.
  if (size >= 4) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      bits = bits << 8 | data[i];
    }
    const auto pid = static_cast<pid_t>(bits % INT_MAX + 1);
    const std::string host = text.substr(4);
    if (host.find('\n') == std::string::npos) {
      const std::optional<ClaimOwner> read = parseOwner(claimOwnerText({host, pid}));
      FUZZ_CHECK(read && read->host == host && read->pid == pid, shown(text));
    }
  }
  return 0;
}
