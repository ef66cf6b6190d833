#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/flag_set.h"
#include "config/options.h"

namespace virove::inline cli {

// What a run on a terminal says about its command line before any work: a
// warning or refusal naming what would not be used as the user meant it, and
// the fix. A refused run does nothing else and ends with the usage status.
struct CommandCheck {
  std::vector<std::string> lines;
  bool refuse = false;
};

// The words a parse left unread (the first word that is not an option, or a
// lone "-", and every argument after it) and what came right before them.
struct UnreadWords {
  std::vector<std::string> words;
  // The option read last, which the argument before the words belongs to.
  std::optional<FlagSet::ReadOption> before;
  // That argument (the option itself, or its value); empty when the words
  // start the command line.
  std::string previous;
};

// The words the parse that `flags` just made over `args` did not read;
// nothing when it read them all or stopped at "--", which asks for that.
std::optional<UnreadWords> unreadWords(const std::vector<std::string>& args, const FlagSet& flags);

// Unread words are refused, except a lone word that gives the switch before
// it the value it has anyway (-debug true): the run is then the one asked
// for, and only warned about. `inputGiven`: -input was read.
CommandCheck checkUnreadWords(const UnreadWords& unread, bool inputGiven);

// A -crop-video that is not four parts (the clip would not be cropped), or
// with an empty part, a negative one, or a width or height of 0 (ffmpeg
// fails on those, or crops elsewhere), is refused; a part that is no whole
// number (10.5, iw/2) is warned about and left to ffmpeg, which reads it as
// an expression. Nothing for an empty -crop-video.
CommandCheck checkCrop(const std::string& cropVideo);

// Both checks for a parsed command line, the crop only in the modes that
// draw a picture (clip, still, batch).
CommandCheck checkCommandLine(const std::vector<std::string>& args, const FlagSet& flags, const Options& opts);

}  // namespace virove::inline cli
