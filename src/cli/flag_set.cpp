/*
 * Turns command-line words into typed values and writes the listing that describes the options.
 * Registration stores a pointer to the caller's variable in a name-ordered map; parsing splits
 * each argument into name and value, looks the name up and writes the converted text through that
 * pointer. Options must be registered before parsing, and the variables must outlive the set.
 * Errors travel back as values, and options read before a failure keep what they were given.
 */
#include "cli/flag_set.h"

#include <fmt/format.h>

#include "support/ascii.h"
#include "support/text_format.h"

namespace virove::inline cli {
namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

// Letters past f also get values, up to 35 for z, and other characters get 99. The caller's
// comparison with the base rejects whatever is too large, so no separate check for valid digits is
// needed.
int digitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char l = asciiLower(c);
  if (l >= 'a' && l <= 'z') {
    return l - 'a' + 10;
  }
  return 99;
}

// Underscores must each stand between two digits (a base prefix counts as a
// digit).
bool underscoresWellPlaced(std::string_view s) {
  // Holds the kind of the last character: ^ for none yet, 0 for a digit, _ for an underscore, !
  // for anything else. An underscore is accepted only straight after a digit, so "_1" and "1__2"
  // fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    s.remove_prefix(1);
  }
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (asciiLower(s[1]) == 'b' || asciiLower(s[1]) == 'o' || asciiLower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which lets "0x_1f" pass.
    saw = '0';
    hex = asciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') {
        return false;
      }
      saw = '_';
      continue;
    }
    if (saw == '_') {
      return false;
    }
    saw = '!';
  }
  // A trailing underscore, as in "12_", has no digit after it.
  return saw != '_';
}

// The error views one of the two constants above, so it stays valid after the parsed text is gone.
struct UintParse {
  std::uint64_t value = 0;
  std::optional<std::string_view> error;
};

// Takes no sign; the caller strips it first, so "+-5" fails here on the second sign.
UintParse parseUnsigned(std::string_view s) {
  if (s.empty()) {
    return {0, kParseError};
  }
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. A bare "0x" falls through to octal, where x
    // is no digit and gives a parse error.
    if (s.size() >= 3 && asciiLower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      // For "0" alone this leaves nothing to loop over, and the value stays 0. "010" reads as 8,
      // while "08" is a parse error.
      s.remove_prefix(1);
    }
  }
  std::uint64_t value = 0;
  bool underscores = false;
  for (const char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    const int digit = digitValue(c);
    if (static_cast<unsigned>(digit) >= base) {
      return {0, kParseError};
    }
    std::uint64_t next = 0;
    // Both steps are checked, since either can pass 64 bits: for 18446744073709551616 the
    // multiplication still fits and adding the last 6 overflows. The range error returns at once,
    // before later characters are looked at.
    if (__builtin_mul_overflow(value, std::uint64_t{base}, &next) ||
        __builtin_add_overflow(next, static_cast<std::uint64_t>(digit), &next)) {
      return {0, kRangeError};
    }
    value = next;
  }
  // Checks the text with its prefix still on, because an underscore may directly follow the
  // prefix.
  if (underscores && !underscoresWellPlaced(whole)) {
    return {0, kParseError};
  }
  return {value, std::nullopt};
}

}  // namespace

IntParse parseInt64Literal(std::string_view text) {
  if (text.empty()) {
    return {0, std::string(kParseError)};
  }
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  const UintParse magnitude = parseUnsigned(digits);
  if (magnitude.error == kParseError) {
    return {0, std::string(kParseError)};
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  // The negative side reaches one further: 9223372036854775808 is out of range, but with a minus
  // sign it is accepted.
  if (magnitude.error || (!negative && magnitude.value >= kLimit) || (negative && magnitude.value > kLimit)) {
    return {0, std::string(kRangeError)};
  }
  if (negative) {
    // Two's-complement negation through unsigned arithmetic covers -2^63.
    return {static_cast<std::int64_t>(0 - magnitude.value), std::nullopt};
  }
  return {static_cast<std::int64_t>(magnitude.value), std::nullopt};
}

std::optional<bool> parseBoolWord(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") {
    return false;
  }
  return std::nullopt;
}

void FlagSet::addString(std::string name, std::string* target, std::string usage) {
  // The default shown in the usage text is read from the target now, so the variable must already
  // hold it. A name registered twice keeps its first entry, as emplace does not replace.
  flags_.emplace(std::move(name), Flag{target, std::move(usage), *target});
}

void FlagSet::addBool(std::string name, bool* target, std::string usage) {
  flags_.emplace(std::move(name), Flag{target, std::move(usage), *target ? "true" : "false"});
}

void FlagSet::addInt64(std::string name, std::int64_t* target, std::string usage, IntegerAlternative alternative) {
  flags_.emplace(std::move(name), Flag{target, std::move(usage), std::to_string(*target), alternative});
}

std::optional<FlagSet::Failure> FlagSet::set(const std::string& name, Flag& flag, const std::string& value) {
  if (auto* text = std::get_if<std::string*>(&flag.target)) {
    **text = value;
    return std::nullopt;
  }
  if (auto* toggle = std::get_if<bool*>(&flag.target)) {
    const std::optional<bool> parsed = parseBoolWord(value);
    if (!parsed) {
      return Failure{fmt::format("invalid boolean value {} for -{}: {}", quote(value), name, kParseError)};
    }
    **toggle = *parsed;
    return std::nullopt;
  }
  const IntParse parsed = parseInt64Literal(value);
  // The other form is tried only after the integer reading fails, so text that is a valid integer
  // never reaches it. Its own error replaces the integer's; an empty result leaves the integer's
  // error to be reported below.
  if (parsed.error && flag.alternative != nullptr) {
    if (const std::optional<OtherForm> other = flag.alternative(value)) {
      if (!other->value) {
        return Failure{fmt::format("invalid value {} for flag -{}: {}", quote(value), name, other->error)};
      }
      *std::get<std::int64_t*>(flag.target) = *other->value;
      return std::nullopt;
    }
  }
  if (parsed.error) {
    return Failure{fmt::format("invalid value {} for flag -{}: {}", quote(value), name, *parsed.error)};
  }
  *std::get<std::int64_t*>(flag.target) = parsed.value;
  return std::nullopt;
}

std::optional<FlagSet::Failure> FlagSet::parse(const std::vector<std::string>& args) {
  std::size_t index = 0;
  stoppedAt_.reset();
  lastOption_.reset();
  while (index < args.size()) {
    const std::string& arg = args[index];
    if (arg.size() < 2 || arg[0] != '-') {
      stoppedAt_ = index;
      return std::nullopt;
    }
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {
        return std::nullopt;  // "--" ends the options
      }
    }
    std::string name = arg.substr(dashes);
    // Catches a third dash, as in "---x", and a missing name, as in "-=5".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Failure{fmt::format("bad flag syntax: {}", arg)};
    }
    ++index;
    std::optional<std::string> value;
    // Splits at the first equals sign, so "-a=b=c" gives a the value "b=c", and "-a=" gives an
    // empty value rather than none.
    if (const std::size_t equals = name.find('=', 1); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto found = flags_.find(name);
    if (found == flags_.end()) {
      // Reached only when no option of that name is registered, so a registered "h" or "help"
      // takes precedence.
      if (name == "help" || name == "h") {
        return Failure{};
      }
      return Failure{fmt::format("flag provided but not defined: -{}", name), name};
    }
    Flag& flag = found->second;
    // Recorded before the value is converted, so it also names an option whose value is then
    // refused.
    lastOption_ = ReadOption{name, std::holds_alternative<bool*>(flag.target), value.has_value()};
    if (std::holds_alternative<bool*>(flag.target)) {
      // A switch never takes the next argument: in "-x false" it becomes true and "false" ends the
      // parse as a non-option.
      if (auto failure = set(name, flag, value.value_or("true"))) {
        return failure;
      }
      continue;
    }
    if (!value) {
      if (index >= args.size()) {
        return Failure{fmt::format("flag needs an argument: -{}", name)};
      }
      // The next argument is taken whatever it looks like, even with a leading dash, which lets
      // negative numbers through.
      value = args[index++];
    }
    if (auto failure = set(name, flag, *value)) {
      return failure;
    }
  }
  return std::nullopt;
}

bool FlagSet::isSwitch(std::string_view name) const {
  const auto found = flags_.find(name);
  return found != flags_.end() && std::holds_alternative<bool*>(found->second.target);
}

std::vector<std::string> FlagSet::names() const {
  std::vector<std::string> out;
  for (const auto& entry : flags_) {
    out.push_back(entry.first);
  }
  return out;
}

std::string FlagSet::usage(std::string_view programName) const {
  std::string out = fmt::format("Usage of {}:\n", programName);
  for (const auto& [name, flag] : flags_) {
    std::string help = flag.usage;
    std::string argumentName;
    // A word between backquotes in the help text names the option's argument; the quotes are
    // dropped and the word stays in the sentence. With only one backquote the text is left as it
    // is.
    if (const std::size_t open = help.find('`'); open != std::string::npos) {
      if (const std::size_t close = help.find('`', open + 1); close != std::string::npos) {
        argumentName = help.substr(open + 1, close - open - 1);
        help = help.substr(0, open) + argumentName + help.substr(close + 1);
      }
    }
    if (argumentName.empty()) {
      argumentName = std::holds_alternative<std::string*>(flag.target)    ? "string"
                     : std::holds_alternative<std::int64_t*>(flag.target) ? "int"
                                                                          : "";
    }
    out += "  -" + name;
    if (!argumentName.empty()) {
      out += " " + argumentName;
    }
    out += "\n    \t" + help;
    const bool isText = std::holds_alternative<std::string*>(flag.target);
    // Defaults that are empty, false or zero are not shown. The text case is separate so that a
    // string default of "0" or "false" still appears, in quotes.
    if (isText && !flag.defaultText.empty()) {
      out += " (default " + quote(flag.defaultText) + ")";
    } else if (!isText && flag.defaultText != "false" && flag.defaultText != "0") {
      out += " (default " + flag.defaultText + ")";
    }
    out += "\n";
  }
  return out;
}

}  // namespace virove::inline cli
