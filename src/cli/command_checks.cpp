/*
 * Looks at a parsed command line for words the parser never reached and for a crop that would not
 * work as typed, and builds the lines to show along with a verdict on whether to run. Each check
 * returns its own lines and refusal flag, and the last function merges the two. The first line of
 * a check says what is wrong, the second offers a fix, built from the user's own words where they
 * can be recognised. Nothing is printed here; showing the lines and stopping the run is left to
 * the caller.
 */
#include "cli/command_checks.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "support/ascii.h"
#include "support/text_format.h"

namespace virove::inline cli {
namespace {

// The words named in one line; the rest are counted.
constexpr std::size_t kWordsNamed = 8;

// A word as typed, quoted only when it needs to be (a blank, a quote, a
// control character, or nothing at all).
std::string shownWord(std::string_view word) {
  // Quoting that adds exactly two characters added only the marks and escaped nothing, so the word
  // can be shown bare: ab becomes four characters, 2 + 2. A blank has its own test because quoting
  // need not lengthen it.
  const std::string quoted = quote(word);
  const bool plain = !word.empty() && quoted.size() == word.size() + 2 && word.find(' ') == std::string_view::npos;
  return plain ? std::string(word) : quoted;
}

// Bounds the line however many words were left: of ten words the first eight are shown, followed
// by "and 2 more".
std::string shownWords(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < kWordsNamed; ++i) {
    // Appended piece by piece: "" + std::string&& prepends in place, which
    // g++ 12 reports as an overlapping copy (-Wrestrict) in release builds.
    if (i > 0) {
      out += ' ';
    }
    out += shownWord(words[i]);
  }
  if (words.size() > kWordsNamed) {
    out += fmt::format(" and {} more", words.size() - kWordsNamed);
  }
  return out;
}

// A lone "-" does not count, but a negative number such as -5 does, since only the first character
// and the length are looked at.
bool isOptionLike(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Options whose value is a name or a list, where a blank belongs inside
// quotes; the others take one number or offset.
bool takesText(std::string_view option) {
  constexpr std::array<std::string_view, 6> kTexts{"input",      "target",  "bin-ffmpeg",
                                                   "bin-ffprobe", "postfix", "crop-video"};
  for (const std::string_view name : kTexts) {
    if (name == option) {
      return true;
    }
  }
  return false;
}

// Picks one hint; the cases run from the most specific to the general one, and the first that fits
// wins, so their order matters. There must be at least one unread word, which checkUnreadWords
// makes sure of before calling.
std::string unreadFix(const UnreadWords& unread, bool inputGiven) {
  const std::string& word = unread.words.front();
  const auto& before = unread.before;
  const bool afterSwitch = before && before->isSwitch && !before->valueJoined;
  if (afterSwitch && parseBoolWord(word)) {
    return fmt::format("hint: a switch takes its value with =: -{}={}", before->name, word);
  }
  // A word where no option asked for one, with no input given: the input
  // itself, written without -input (-batch clips.csv).
  if (!inputGiven && word != "-") {
    return fmt::format("hint: the input is given with -input: -input {}", shownWord(word));
  }
  if (afterSwitch) {
    return fmt::format("hint: a switch takes its value with =, as true or false: -{}=false", before->name);
  }
  if (before && !before->isSwitch && !before->valueJoined) {
    if (!takesText(before->name)) {
      return fmt::format("hint: -{} takes one word: -{} {}", before->name, before->name, shownWord(unread.previous));
    }
    // Rebuilds the value that the blanks broke up. For -input my trip.mp4 -debug the parser took
    // "my" and stopped at "trip.mp4"; the two are joined to "my trip.mp4", and -debug ends the
    // value. Each gap becomes a single blank.
    std::string value = unread.previous;
    for (const std::string& next : unread.words) {
      if (isOptionLike(next)) {
        break;
      }
      value += " " + next;
    }
    return fmt::format("hint: a value with blanks is written in quotes: -{} {}", before->name, quote(value));
  }
  return "hint: every word is an option (-name, -name=value, -name value) or the value of the option before it";
}

struct CropPart {
  std::string_view name;
  bool size;  // a width or height, which must be above 0
};

// In the order the parts are typed, since checkCrop pairs entry i with part i; the number of
// entries is also the number of parts it demands.
constexpr std::array<CropPart, 4> kCropParts{
    CropPart{"left edge", false}, CropPart{"top edge", false}, CropPart{"width", true}, CropPart{"height", true}};

bool allDigits(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Keeps empty parts, so n separators give n + 1 parts: "1,,3" gives three and an empty text gives
// one. The parts are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(at + 1);
  }
}

// The same rectangle in the forms people know from elsewhere: WxH+X+Y (X11
// geometry, ImageMagick) and W:H:X:Y (ffmpeg's crop filter).
std::optional<std::string> cropFromOtherForm(std::string_view text) {
  std::string_view w;
  std::string_view h;
  std::string_view x;
  std::string_view y;
  if (const std::vector<std::string_view> colon = split(text, ':'); colon.size() == 4) {
    w = colon[0];
    h = colon[1];
    x = colon[2];
    y = colon[3];
  } else {
    const std::size_t by = text.find('x');
    const std::size_t plus = text.find('+');
    // The first "+" has to follow the "x". In 640x360+10+20 they stand at 7 and 3, so the height
    // is the 7 - 3 - 1 = 3 characters from 4 on, and the result is 10,20,640,360.
    if (by == std::string_view::npos || plus == std::string_view::npos || plus < by) {
      return std::nullopt;
    }
    const std::vector<std::string_view> offsets = split(text.substr(plus + 1), '+');
    if (offsets.size() != 2) {
      return std::nullopt;
    }
    w = text.substr(0, by);
    h = text.substr(by + 1, plus - by - 1);
    x = offsets[0];
    y = offsets[1];
  }
  // Only plain digits are turned round; with an expression or a sign in a part the caller falls
  // back to its general example.
  for (const std::string_view part : {w, h, x, y}) {
    if (!allDigits(part)) {
      return std::nullopt;
    }
  }
  return fmt::format("{},{},{},{}", x, y, w, h);
}

std::string cropFix(std::string_view text) {
  if (const std::optional<std::string> same = cropFromOtherForm(text)) {
    return fmt::format("hint: the crop is left,top,width,height in whole pixels: -crop-video={}", *same);
  }
  return "hint: the crop is left,top,width,height in whole pixels, as in -crop-video=10,20,640,360";
}

}  // namespace

// The position kept by the flag set is an index into the arguments it parsed, so the same list has
// to be passed here.
std::optional<UnreadWords> unreadWords(const std::vector<std::string>& args, const FlagSet& flags) {
  const std::optional<std::size_t> at = flags.stoppedAt();
  if (!at || *at >= args.size()) {
    return std::nullopt;
  }
  UnreadWords unread;
  unread.words.assign(args.begin() + static_cast<std::ptrdiff_t>(*at), args.end());
  if (*at > 0) {
    unread.before = flags.lastOption();
    unread.previous = args[*at - 1];
  }
  return unread;
}

CommandCheck checkUnreadWords(const UnreadWords& unread, bool inputGiven) {
  CommandCheck check;
  if (unread.words.empty()) {
    return check;
  }
  // Only "-debug true" and the like leave the run as it was asked.
  const auto& before = unread.before;
  // A bare switch already means true, so only a single word that reads as true changes nothing. A
  // word that reads as false, or as no boolean at all, compares unequal and is refused.
  const bool sameValue = unread.words.size() == 1 && before && before->isSwitch && !before->valueJoined &&
                         parseBoolWord(unread.words.front()) == std::optional<bool>(true);
  check.refuse = !sameValue;
  const std::string_view head = check.refuse ? "not run" : "warning";
  const std::string_view these = unread.words.size() == 1 ? "this word was" : "these words were";
  check.lines.push_back(fmt::format("{}: {} not read, as options end at the first word that is not one: {}", head,
                                    these, shownWords(unread.words)));
  check.lines.push_back(unreadFix(unread, inputGiven));
  return check;
}

CommandCheck checkCrop(const std::string& cropVideo) {
  CommandCheck check;
  if (cropVideo.empty()) {
    return check;
  }
  const std::string shown = shownWord("-crop-video=" + cropVideo);
  const std::vector<std::string_view> parts = split(cropVideo, ',');
  if (parts.size() != kCropParts.size()) {
    check.refuse = true;
    check.lines.push_back(
        fmt::format("not run: {} is not four parts x,y,w,h, so the clip would not be cropped", shown));
    check.lines.push_back(cropFix(cropVideo));
    return check;
  }
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const CropPart& part = kCropParts[i];
    // Each part yields at most one fault. The empty case comes first because the next one reads
    // the first character.
    const std::string_view value = trimmedBlanks(parts[i]);
    if (value.empty()) {
      faults.push_back(fmt::format("its {} is empty", part.name));
      check.refuse = true;
    } else if (value[0] == '-' && allDigits(value.substr(1))) {
      faults.push_back(fmt::format("its {} {} is below 0", part.name, value));
      check.refuse = true;
    } else if (!allDigits(value)) {
      faults.push_back(fmt::format("its {} {} is not a whole number of pixels (ffmpeg reads it as an expression)",
                                   part.name, shownWord(value)));
    } else if (part.size && value.find_first_not_of('0') == std::string_view::npos) {
      // The digits are all zeros, so 00 is caught as well; an edge of 0 is fine and passes.
      faults.push_back(fmt::format("its {} is 0", part.name));
      check.refuse = true;
    }
  }
  if (faults.empty()) {
    return check;
  }
  // One refusing fault turns the whole line into "not run", even when it also lists parts that
  // alone would only be warned about, as in iw/2,0,640,0.
  std::string line = fmt::format("{}: {}: ", check.refuse ? "not run" : "warning", shown);
  for (std::size_t i = 0; i < faults.size(); ++i) {
    line += (i == 0 ? "" : "; ") + faults[i];
  }
  check.lines.push_back(std::move(line));
  check.lines.push_back(cropFix(cropVideo));
  return check;
}

CommandCheck checkCommandLine(const std::vector<std::string>& args, const FlagSet& flags, const Options& opts) {
  CommandCheck check;
  if (const std::optional<UnreadWords> unread = unreadWords(args, flags)) {
    check = checkUnreadWords(*unread, !opts.inputPath.empty());
  }
  if (!opts.modeTestFontPath && !opts.detectTimeMode) {
    CommandCheck crop = checkCrop(opts.cropVideo);
    // The flags are combined with "or", so a good crop cannot lift a refusal that came from unread
    // words.
    check.refuse = check.refuse || crop.refuse;
    check.lines.insert(check.lines.end(), crop.lines.begin(), crop.lines.end());
  }
  return check;
}

}  // namespace virove::inline cli
