// The owner record: any text read as a record is, written back and read
// again, the same record; a record written from the input's parts (any host,
// a pid from the first bytes) reads back as itself when its pid is positive
// and as none otherwise.
#include <cstdint>
#include <cstring>
#include <string>

#include "contract/owner_record.h"
#include "fuzz_check.h"

using namespace virove;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<OwnerRecord> owner = parseOwnerRecord(text)) {
    FUZZ_CHECK(owner->pid > 0, fuzz::shown(text));
    FUZZ_CHECK(parseOwnerRecord(formatOwnerRecord(*owner)) == owner, fuzz::shown(text));
  }
  if (size >= sizeof(std::int32_t)) {
    std::int32_t pid = 0;
    std::memcpy(&pid, data, sizeof pid);
    const OwnerRecord owner{text.substr(sizeof pid), static_cast<pid_t>(pid)};
    const std::optional<OwnerRecord> back = parseOwnerRecord(formatOwnerRecord(owner));
    if (pid > 0) {
      FUZZ_CHECK(back == owner, fuzz::shown(text));
    } else {
      FUZZ_CHECK(!back, fuzz::shown(text));
    }
  }
  return 0;
}
