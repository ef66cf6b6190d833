// The date and time in a recording's name, and the duration in ffprobe's
// answer to the span query.
// - writtenTimeInName finds what a reference written apart from it finds: at
//   the first start of a run of digits where one of the forms (regular
//   expressions below) matches, not followed by a digit, with fields that
//   make a real date and time of the years 1970 to 2099.
// - durationMicros accepts exactly digits with an optional point and digits,
//   of at most 10^11 seconds, and reads them to the microsecond, rounded down.
// - The span of any answer is read without a crash; a length read is never
//   negative.
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include <fmt/format.h>

#include "fuzz_check.h"
#include "recordings/name_time.h"
#include "recordings/recording_span.h"
#include "support/time_value.h"

using namespace virove;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct Form {
  std::regex pattern;
  // Submatch numbers of year, month, day, hour, minute, second; a two-digit
  // year is 20YY.
  int year, month, day, hour, minute, second;
  bool shortYear = false;
};

const std::vector<Form>& forms() {
  static const std::vector<Form> all = [] {
    const auto make = [](const char* text, int y, int mo, int d, int h, int mi, int s, bool shortYear = false) {
      return Form{std::regex(std::string("^") + text + "(?:[^0-9]|$)"), y, mo, d, h, mi, s, shortYear};
    };
    return std::vector<Form>{
        make(R"((\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2}))", 1, 2, 3, 4, 5, 6),
        make(R"((\d{4})(\d{2})(\d{2})[-_. T](\d{2})(\d{2})(\d{2}))", 1, 2, 3, 4, 5, 6),
        make(R"((\d{2})(\d{2})(\d{2})[-_](\d{2})(\d{2})(\d{2}))", 1, 2, 3, 4, 5, 6, true),
        make(R"((\d{4})([-_.])(\d{2})(\d{2})\2(\d{2})(\d{2})(\d{2}))", 1, 3, 4, 5, 6, 7),
        make(R"((\d{4})([-_.])(\d{2})\2(\d{2})[-_. T](\d{2})([-_.:])(\d{2})\6(\d{2}))", 1, 3, 4, 5, 7, 8),
        make(R"((\d{4})([-_.])(\d{2})\2(\d{2})[-_. T](\d{2})(\d{2})(\d{2}))", 1, 3, 4, 5, 6, 7),
    };
  }();
  return all;
}

std::optional<WrittenTime> reference(const std::string& name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (!isDigit(name[at]) || (at > 0 && isDigit(name[at - 1]))) {
      continue;
    }
    const std::string rest = name.substr(at);
    for (const Form& form : forms()) {
      std::smatch match;
      if (!std::regex_search(rest, match, form.pattern)) {
        continue;
      }
      const auto field = [&](int group) { return std::stoi(match[group].str()); };
      WrittenTime found;
      found.year = form.shortYear ? 2000 + field(form.year) : field(form.year);
      found.month = field(form.month);
      found.day = field(form.day);
      found.hour = field(form.hour);
      found.minute = field(form.minute);
      found.second = field(form.second);
      const bool valid = found.year >= 1970 && found.year <= 2099 && found.month >= 1 && found.month <= 12 &&
                         found.day >= 1 && found.day <= daysInMonth(found.year, found.month) && found.hour <= 23 &&
                         found.minute <= 59 && found.second <= 59;
      if (valid) {
        return found;
      }
      // The forms exclude each other at one start: no other can match here.
      break;
    }
  }
  return std::nullopt;
}

std::string fieldsOf(const std::optional<WrittenTime>& time) {
  if (!time) {
    return "none";
  }
  return fmt::format("{}-{}-{} {}:{}:{}", time->year, time->month, time->day, time->hour, time->minute, time->second);
}

std::optional<std::int64_t> referenceDuration(const std::string& text) {
  static const std::regex shape(R"(^(\d+)(?:\.(\d+))?$)");
  std::smatch match;
  if (!std::regex_match(text, match, shape)) {
    return std::nullopt;
  }
  std::string whole = match[1].str();
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  if (whole.size() > 12 || (whole.size() == 12 && whole > "100000000000")) {
    return std::nullopt;
  }
  const std::string fraction = (match[2].str() + "000000").substr(0, 6);
  return std::stoll(whole) * 1'000'000 + std::stoll(fraction);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Names are short; the reference's regular expressions are slow on long texts.
  const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 300));
  const std::optional<WrittenTime> found = writtenTimeInName(text);
  FUZZ_CHECK(fieldsOf(found) == fieldsOf(reference(text)),
             fuzz::shown(text) + ": " + fieldsOf(found) + " against " + fieldsOf(reference(text)));

  FUZZ_CHECK(durationMicros(text) == referenceDuration(text), fuzz::shown(text));

  const Expected<RecordingSpan> span = spanFromProbeOutput(text, "a.mp4", text);
  if (span) {
    FUZZ_CHECK(span->lengthMicros >= 0, fuzz::shown(text));
  }
  return 0;
}
