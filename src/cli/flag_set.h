#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace virove::inline cli {

// Typed command-line options with defaults, help texts and a generated usage
// listing. Options are written -name or --name, values joined with "=" or
// given as the next argument; switches take a value only with "=".
class FlagSet {
 public:
  void addString(std::string name, std::string* target, std::string usage);
  void addBool(std::string name, bool* target, std::string usage);
  // A value of another form an integer option also takes: nothing when the
  // text is not of that form (the integer's error stands), else the value
  // or what is wrong with the text.
  struct OtherForm {
    std::optional<std::int64_t> value;
    std::string error;
  };
  using IntegerAlternative = std::optional<OtherForm> (*)(std::string_view text);
  void addInt64(std::string name, std::int64_t* target, std::string usage,
                IntegerAlternative alternative = nullptr);

  struct Failure {
    std::string message;             // empty for a help request
    std::string unknownOption = {};  // the name given, when it is no option's
  };

  // Parses the arguments after argument zero and fills the bound values.
  // Parsing stops at the first non-option, a lone "-", or after "--".
  std::optional<Failure> parse(const std::vector<std::string>& args);

  // Where the last parse stopped early: the index (into the arguments it was
  // given) of the word or lone "-" that ended it. Empty when it read every
  // argument or stopped at "--", which asks for exactly that.
  std::optional<std::size_t> stoppedAt() const { return stoppedAt_; }

  // The option read last by the last parse: its name, whether it is a
  // switch, and whether its value was joined with "=" (a switch given alone,
  // or a value option followed by its value, was not). When the parse
  // stopped early, the argument right before the stop belongs to it.
  struct ReadOption {
    std::string name;
    bool isSwitch = false;
    bool valueJoined = false;
  };
  const std::optional<ReadOption>& lastOption() const { return lastOption_; }

  // Whether `name` is a registered switch (an option that takes no separate value).
  bool isSwitch(std::string_view name) const;

  // The registered option names, alphabetically.
  std::vector<std::string> names() const;

  // "Usage of <argv0>:" followed by one entry per option, alphabetically.
  std::string usage(std::string_view programName) const;

 private:
  using Target = std::variant<std::string*, bool*, std::int64_t*>;
  struct Flag {
    Target target;
    std::string usage;
    std::string defaultText;
    IntegerAlternative alternative = nullptr;
  };

  std::optional<Failure> set(const std::string& name, Flag& flag, const std::string& value);

  std::map<std::string, Flag, std::less<>> flags_;
  std::optional<std::size_t> stoppedAt_;
  std::optional<ReadOption> lastOption_;
};

// Reads an integer the way the options accept it: optional sign, decimal
// digits, a leading 0 for octal, 0x/0o/0b prefixes in either case, single
// underscores between digits. The error text is "parse error" or "value out of
// range".
struct IntParse {
  std::int64_t value = 0;
  std::optional<std::string> error;
};
IntParse parseInt64Literal(std::string_view text);

// Reads one of 1 0 t f T F true false TRUE FALSE True False.
std::optional<bool> parseBoolWord(std::string_view text);

}  // namespace virove::inline cli
