#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace virove::inline support {

// The zone a time value is presented in: either a fixed offset east of UTC
// with a name, or the host's local zone (offset and name looked up per
// instant, following TZ like the C library does).
class Zone {
 public:
  static Zone utc();
  static Zone fixed(std::string name, std::int64_t offsetSeconds);
  static Zone local();

  // A fixed zone `hours` east of UTC; nullopt when the offset in seconds does
  // not fit in 64 bits.
  static std::optional<Zone> fixedHours(std::string name, std::int64_t hours);

  bool isLocal() const { return local_; }
  const std::string& name() const { return name_; }
  std::int64_t offsetSeconds() const { return offsetSeconds_; }

 private:
  Zone(std::string name, std::int64_t offsetSeconds, bool local)
      : name_(std::move(name)), offsetSeconds_(offsetSeconds), local_(local) {}

  std::string name_;
  std::int64_t offsetSeconds_ = 0;
  bool local_ = false;
};

// The calendar fields of an instant as seen in a zone.
struct CivilTime {
  std::int64_t year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int32_t nanosecond = 0;
  std::int64_t offsetSeconds = 0;
  std::string zoneName;
};

// An instant with nanosecond precision and the zone used to present it.
// Covers every signed 64-bit count of Unix seconds.
class TimeValue {
 public:
  // January 1 of year 1, 00:00:00 UTC.
  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;

  TimeValue();  // the zero instant in UTC
  static TimeValue fromUnix(std::int64_t seconds, std::int32_t nanoseconds, Zone zone);

  std::int64_t unixSeconds() const { return seconds_; }
  std::int32_t nanoseconds() const { return nanos_; }
  const Zone& zone() const { return zone_; }

  TimeValue in(Zone zone) const;
  // Adds whole seconds, saturating at the ends of the 64-bit range.
  TimeValue plusSeconds(std::int64_t seconds) const;
  bool sameInstant(const TimeValue& other) const {
    return seconds_ == other.seconds_ && nanos_ == other.nanos_;
  }

  CivilTime civil() const;
  // "2019-10-05 14:03:22.5 +1000 TZ"
  std::string text() const;
  // "2019-10-05T14:03:22+10:00", or ...Z at offset zero; whole seconds only.
  std::string rfc3339Seconds() const;

 private:
  TimeValue(std::int64_t seconds, std::int32_t nanos, Zone zone)
      : seconds_(seconds), nanos_(nanos), zone_(std::move(zone)) {}

  std::int64_t seconds_;
  std::int32_t nanos_;
  Zone zone_;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);
bool isLeap(std::int64_t year);
int daysInMonth(std::int64_t year, int month);

// The host's local zone's offset east of UTC at `unixSeconds` (TZ, as the C
// library reads it).
std::int64_t localOffsetAt(std::int64_t unixSeconds);

// Strict RFC 3339: YYYY-MM-DDThh:mm:ss[.fraction](Z|+hh:mm|-hh:mm). The result
// is presented in a fixed zone with the offset written in the text.
std::optional<TimeValue> parseRfc3339(std::string_view text);

}  // namespace virove::inline support
