/*
 * Tests what the command line check tells the user before any work, and whether it refuses the
 * run. Options are registered on a flag set, the words are parsed, and only then are the same
 * words, flags and values checked, because the check depends on where the parse stopped. One test
 * looks at the unread words directly; two tables then compare the exact lines and the verdict for
 * stray words and for crops. The last test gives both faults at once. No lines and no refusal
 * means the run goes on in silence.
 */
#include "cli/command_checks.h"

#include <gtest/gtest.h>

#include "cli/option_registration.h"

namespace virove {
namespace {

// Keeps the option values beside the verdict, since the parse fills them and the check reads them.
struct Checked {
  CommandCheck check;
  Options values;
};

// Runs the steps in the order they need: register, parse, check. The parse must report no error
// even when words are left unread; finding those is the job of the check.
Checked checkOf(const std::vector<std::string>& args) {
  Checked out;
  FlagSet flags;
  registerOptions(flags, out.values);
  EXPECT_FALSE(flags.parse(args));
  out.check = checkCommandLine(args, flags, out.values);
  return out;
}

// The part of the message that is the same for one word and for several. The cases put "this word
// was" or "these words were" before it and the unread words after it.
constexpr const char* kUnread = "not read, as options end at the first word that is not one: ";

TEST(UnreadWords, TheWordThatStoppedTheParseAndAllAfterIt) {
  Options values;
  FlagSet flags;
  registerOptions(flags, values);
  // The same flag set is parsed again on each call, so the result must reflect the latest words
  // and keep nothing of an earlier parse.
  const auto unreadOf = [&](const std::vector<std::string>& args) {
    EXPECT_FALSE(flags.parse(args));
    return unreadWords(args, flags);
  };

  // A switch doesn't take the next word as its value, so "false" ends the options. "-size" and "3"
  // are then unread as well, though they look like an option and its value.
  const auto afterSwitch = unreadOf({"-input", "a.mp4", "-print-time", "false", "-size", "3"});
  ASSERT_TRUE(afterSwitch);
  EXPECT_EQ(afterSwitch->words, (std::vector<std::string>{"false", "-size", "3"}));
  ASSERT_TRUE(afterSwitch->before);
  EXPECT_EQ(afterSwitch->before->name, "print-time");
  EXPECT_TRUE(afterSwitch->before->isSwitch);
  EXPECT_FALSE(afterSwitch->before->valueJoined);
  // This is the last word that was read, as it was typed, while before->name has no dashes.
  EXPECT_EQ(afterSwitch->previous, "-print-time");

  const auto last = unreadOf({"-input", "a.mp4", "-print-time", "false"});
  ASSERT_TRUE(last) << "the last word unread is unread too";
  EXPECT_EQ(last->words, std::vector<std::string>{"false"});

  // Here the option takes "my" as its value and the parse stops at "clip.mp4". So previous is the
  // value "my", while before still names the option it belongs to.
  const auto afterValue = unreadOf({"--target", "my", "clip.mp4"});
  ASSERT_TRUE(afterValue);
  EXPECT_EQ(afterValue->before->name, "target");
  EXPECT_FALSE(afterValue->before->isSwitch);
  EXPECT_FALSE(afterValue->before->valueJoined);
  EXPECT_EQ(afterValue->previous, "my");

  // A switch-like value belongs to the option before it.
  const auto valueLikeASwitch = unreadOf({"-input", "-batch", "false"});
  ASSERT_TRUE(valueLikeASwitch);
  EXPECT_EQ(valueLikeASwitch->before->name, "input");

  // A lone "-" isn't an option: it stops the parse and is itself the first unread word.
  const auto joined = unreadOf({"-batch=true", "-", "x"});
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->before->valueJoined);
  EXPECT_EQ(joined->words, (std::vector<std::string>{"-", "x"}));

  // With nothing read ahead of the stray word there is no option to blame, so before is empty and
  // previous is "".
  const auto first = unreadOf({"trip.mp4"});
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->before);
  EXPECT_EQ(first->previous, "");

  EXPECT_FALSE(unreadOf({"-input", "a.mp4"}));
  EXPECT_FALSE(unreadOf({"-input", "a.mp4", "--", "-size", "3"})) << "\"--\" ends the options on purpose";
  EXPECT_FALSE(unreadOf({}));
}

// Each way of leaving words unread, what the terminal says before any work,
// and whether the run goes on.
TEST(CommandChecks, UnreadWords) {
  // A clip command that lacks only its size. Cases add words at its end through the helper below;
  // those where the stray word must come earlier spell out their whole command.
  const std::vector<std::string> clip{"-input", "trip.mp4", "-target", "a.mp4", "-cut-from", "5", "-cut-to", "10"};
  const auto with = [&clip](std::vector<std::string> more) {
    std::vector<std::string> args = clip;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // A stray word refuses the run unless it changes nothing: "-debug true" at the end only warns,
  // but "-print-time true -size 1" is refused, as the size would be lost. The hint depends on the
  // option before the word. For -target and -input it joins the words up to the next option, so
  // "my trip 1.mp4 -target a.mp4" suggests "my trip 1.mp4"; for -size it keeps the one value read.
  // At most eight words are shown: x and 1 to 9 are ten, hence "and 2 more".
  const struct {
    std::string name;
    std::vector<std::string> args;
    bool refuse;
    std::vector<std::string> lines;
  } cases[] = {
      {"a switch turned off with a blank", with({"-size", "1", "-print-time", "false"}), true,
       {std::string("not run: this word was ") + kUnread + "false",
        "hint: a switch takes its value with =: -print-time=false"}},
      {"the same with 0", with({"-size", "1", "-debug", "0"}), true,
       {std::string("not run: this word was ") + kUnread + "0", "hint: a switch takes its value with =: -debug=0"}},
      {"a switch given the value it has", with({"-size", "1", "-debug", "true"}), false,
       {std::string("warning: this word was ") + kUnread + "true",
        "hint: a switch takes its value with =: -debug=true"}},
      {"options after the word", with({"-print-time", "false", "-size", "1", "-crop-video=0,0,320,180"}), true,
       {std::string("not run: these words were ") + kUnread + "false -size 1 -crop-video=0,0,320,180",
        "hint: a switch takes its value with =: -print-time=false"}},
      {"a true switch value with options after it", with({"-print-time", "true", "-size", "1"}), true,
       {std::string("not run: these words were ") + kUnread + "true -size 1",
        "hint: a switch takes its value with =: -print-time=true"}},
      {"a switch given a word that is no switch value", with({"-size", "1", "-print-time", "no"}), true,
       {std::string("not run: this word was ") + kUnread + "no",
        "hint: a switch takes its value with =, as true or false: -print-time=false"}},
      {"the input without -input", {"trip.mp4"}, true,
       {std::string("not run: this word was ") + kUnread + "trip.mp4",
        "hint: the input is given with -input: -input trip.mp4"}},
      {"the input without -input, options after it", {"trip.mp4", "-target", "a.mp4"}, true,
       {std::string("not run: these words were ") + kUnread + "trip.mp4 -target a.mp4",
        "hint: the input is given with -input: -input trip.mp4"}},
      {"a list after -batch, without -input", {"-batch", "clips.csv", "-target", "clips"}, true,
       {std::string("not run: these words were ") + kUnread + "clips.csv -target clips",
        "hint: the input is given with -input: -input clips.csv"}},
      {"a list without -input", {"-batch", "-target", "clips", "my clips.csv"}, true,
       {std::string("not run: this word was ") + kUnread + "\"my clips.csv\"",
        "hint: the input is given with -input: -input \"my clips.csv\""}},
      {"a target with a blank", with({"-size", "1", "-target", "my", "clip.mp4"}), true,
       {std::string("not run: this word was ") + kUnread + "clip.mp4",
        "hint: a value with blanks is written in quotes: -target \"my clip.mp4\""}},
      {"an input with blanks, options after it",
       {"-input", "my", "trip", "1.mp4", "-target", "a.mp4"}, true,
       {std::string("not run: these words were ") + kUnread + "trip 1.mp4 -target a.mp4",
        "hint: a value with blanks is written in quotes: -input \"my trip 1.mp4\""}},
      {"a unit after the size", with({"-size", "5", "MB"}), true,
       {std::string("not run: this word was ") + kUnread + "MB", "hint: -size takes one word: -size 5"}},
      {"a word after a joined value", with({"-size=5", "MB"}), true,
       {std::string("not run: this word was ") + kUnread + "MB",
        "hint: every word is an option (-name, -name=value, -name value) or the value of the option before it"}},
      {"a lone dash", with({"-size", "1", "-"}), true,
       {std::string("not run: this word was ") + kUnread + "-",
        "hint: -size takes one word: -size 1"}},
      {"many words", with({"-size", "1", "x", "1", "2", "3", "4", "5", "6", "7", "8", "9"}), true,
       {std::string("not run: these words were ") + kUnread + "x 1 2 3 4 5 6 7 and 2 more",
        "hint: -size takes one word: -size 1"}},
      {"a control character is shown escaped", with({"-size", "1", "-print-time", "a\x1b[2J"}), true,
       {std::string("not run: this word was ") + kUnread + "\"a\\x1b[2J\"",
        "hint: a switch takes its value with =, as true or false: -print-time=false"}},
      {"every word read", with({"-size", "1", "-print-time=false"}), false, {}},
      {"\"--\" before the words", with({"-size", "1", "--", "false"}), false, {}},
  };
  // EXPECT and not ASSERT, so one failing case doesn't hide those after it; the case name tells
  // them apart in the output.
  for (const auto& c : cases) {
    const Checked checked = checkOf(c.args);
    EXPECT_EQ(checked.check.lines, c.lines) << c.name;
    EXPECT_EQ(checked.check.refuse, c.refuse) << c.name;
  }
}

// Each kind of -crop-video, what the terminal says before any work, and
// whether the run goes on.
TEST(CommandChecks, Crops) {
  // The hint for crops that can't be rewritten for the user. The two recognised forms get their
  // own numbers back in the right order instead: 640:360:10:20 is width, height, left, top and
  // becomes 10,20,640,360.
  constexpr const char* kGeneric = "hint: the crop is left,top,width,height in whole pixels, as in "
                                   "-crop-video=10,20,640,360";
  // A wrong number of parts, an empty part, an edge below 0 or a size of 0 refuses the run; 0 is
  // fine for the left and top edges. A part that isn't a whole number only warns, since ffmpeg may
  // read it as an expression. One refusing part decides for the whole crop: in a,b,,d three parts
  // would only warn, but the empty width refuses it, and all four are still named in one line.
  const struct {
    std::string crop;
    bool refuse;
    std::vector<std::string> lines;
  } cases[] = {
      {"10,20,50,100", false, {}},
      {" 10, 20, 50, 100", false, {}},
      {"640x360+0+0", true,
       {"not run: -crop-video=640x360+0+0 is not four parts x,y,w,h, so the clip would not be cropped",
        "hint: the crop is left,top,width,height in whole pixels: -crop-video=0,0,640,360"}},
      {"640:360:10:20", true,
       {"not run: -crop-video=640:360:10:20 is not four parts x,y,w,h, so the clip would not be cropped",
        "hint: the crop is left,top,width,height in whole pixels: -crop-video=10,20,640,360"}},
      {"10,20,50", true,
       {"not run: -crop-video=10,20,50 is not four parts x,y,w,h, so the clip would not be cropped", kGeneric}},
      {"1,2,3,4,5", true,
       {"not run: -crop-video=1,2,3,4,5 is not four parts x,y,w,h, so the clip would not be cropped", kGeneric}},
      {"10,20,,100", true, {"not run: -crop-video=10,20,,100: its width is empty", kGeneric}},
      {"-10,20,50,100", true, {"not run: -crop-video=-10,20,50,100: its left edge -10 is below 0", kGeneric}},
      {"10,20,0,000", true, {"not run: -crop-video=10,20,0,000: its width is 0; its height is 0", kGeneric}},
      {"0,0,50,100", false, {}},
      {"10.5,20,50,100", false,
       {"warning: -crop-video=10.5,20,50,100: its left edge 10.5 is not a whole number of pixels (ffmpeg reads "
        "it as an expression)",
        kGeneric}},
      {"0,0,iw/2,ih/2", false,
       {"warning: -crop-video=0,0,iw/2,ih/2: its width iw/2 is not a whole number of pixels (ffmpeg reads it as "
        "an expression); its height ih/2 is not a whole number of pixels (ffmpeg reads it as an expression)",
        kGeneric}},
      {"a,b,,d", true,
       {"not run: -crop-video=a,b,,d: its left edge a is not a whole number of pixels (ffmpeg reads it as an "
        "expression); its top edge b is not a whole number of pixels (ffmpeg reads it as an expression); its "
        "width is empty; its height d is not a whole number of pixels (ffmpeg reads it as an expression)",
        kGeneric}},
      {"0,0,640 360,1", false,
       {"warning: \"-crop-video=0,0,640 360,1\": its width \"640 360\" is not a whole number of pixels (ffmpeg "
        "reads it as an expression)",
        kGeneric}},
  };
  for (const auto& c : cases) {
    // The crop is joined with = so that values such as "-10,20,50,100" stay in one word with their
    // option.
    const Checked clip = checkOf({"-crop-video=" + c.crop});
    EXPECT_EQ(clip.check.lines, c.lines) << c.crop;
    EXPECT_EQ(clip.check.refuse, c.refuse) << c.crop;
    // The modes that draw nothing have nothing to crop.
    EXPECT_EQ(checkOf({"-detect-time", "-crop-video=" + c.crop}).check.lines, std::vector<std::string>{}) << c.crop;
    EXPECT_EQ(checkOf({"-test-font-path", "-crop-video=" + c.crop}).check.lines, std::vector<std::string>{})
        << c.crop;
    // A batch does draw clips, so its crop gets the same lines as that of a single clip.
    EXPECT_EQ(checkOf({"-batch", "-crop-video=" + c.crop}).check.lines, c.lines) << c.crop;
  }
}

// Each fault brings its own line and a hint, four lines in all. The stray word comes first even
// though the crop stands earlier in the command. That word alone would only warn, as -debug is
// already on, so the refusal comes from the crop.
TEST(CommandChecks, BothFaultsAreNamed) {
  const Checked checked = checkOf({"-crop-video=1,2,3", "-input", "a.mp4", "-debug", "true"});
  EXPECT_TRUE(checked.check.refuse);
  ASSERT_EQ(checked.check.lines.size(), 4u);
  EXPECT_EQ(checked.check.lines[0], std::string("warning: this word was ") + kUnread + "true");
  EXPECT_EQ(checked.check.lines[2],
            "not run: -crop-video=1,2,3 is not four parts x,y,w,h, so the clip would not be cropped");
}

}  // namespace
}  // namespace virove
