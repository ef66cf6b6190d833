/*
 * Pins how an ffmpeg argument list is sorted into the kinds the encoder acts on, and how the texts
 * in it become numbers. The first tests hand lists to classifyArgs and look at which alternative
 * of the variant comes back: the form of the list decides, while most values are carried along as
 * text and judged afterwards. The later tests cover that judging, with the texts that are refused,
 * then clipCut, which gives a single clip and a joined list one common shape, and nominalBytes,
 * which turns a rate and a length into a size.
 */
#include "encoder/clip_list.h"

#include <tuple>

#include <gtest/gtest.h>

#include "test_support/tool_commands.h"

namespace virove {
namespace {

// The space in the input and the quotes and comma in the filter would show up any splitting or
// unquoting of an element. Tests below edit this list by index, so they depend on the order
// clipEncodeArgs gives it.
std::vector<std::string> transcode(const std::string& output = "/clips/a-cut.mp4") {
  return testing::clipEncodeArgs(
      {"0:5.000000", "/clips/a b.mov", "drawtext=text='x, y'", "1810K", "90.500000", output});
}

// Ten elements in a fixed order: index 7 is the frame count that a later test changes, and the
// output comes last.
std::vector<std::string> capture(const std::string& output = "/clips/a.jpg") {
  return {"-ss", "0:5.000000", "-i", "/clips/a.mov", "-vf", "drawtext=x", "-vframes", "1", "-y", output};
}

TEST(ClassifyArgs, TheTwoListsVirovePassesAreRecognisedWithTheirValues) {
  const ClipList clip = classifyArgs(transcode());
  // Fatal on purpose: std::get on a variant that holds another alternative throws.
  ASSERT_TRUE(std::holds_alternative<TranscodeList>(clip));
  const auto& t = std::get<TranscodeList>(clip);
  EXPECT_EQ(t.seek, "0:5.000000");
  EXPECT_EQ(t.input, "/clips/a b.mov");
  EXPECT_EQ(t.filter, "drawtext=text='x, y'");
  EXPECT_EQ(t.bitrate, "1810K");
  EXPECT_EQ(t.length, "90.500000");
  EXPECT_EQ(t.output, "/clips/a-cut.mp4");

  const ClipList still = classifyArgs(capture());
  ASSERT_TRUE(std::holds_alternative<CaptureList>(still));
  const auto& c = std::get<CaptureList>(still);
  EXPECT_EQ(c.seek, "0:5.000000");
  EXPECT_EQ(c.input, "/clips/a.mov");
  EXPECT_EQ(c.filter, "drawtext=x");
  EXPECT_EQ(c.output, "/clips/a.jpg");
}

TEST(ClassifyArgs, ValuesMayHoldAnything) {
  for (const std::string& odd : {std::string("./-out.mp4"), std::string("with\nnewline.mp4"),
                                 std::string("quote\"s and 'spaces'.mp4"), std::string("/x/-y")}) {
    EXPECT_TRUE(std::holds_alternative<TranscodeList>(classifyArgs(transcode(odd)))) << odd;
    EXPECT_TRUE(std::holds_alternative<CaptureList>(classifyArgs(capture(odd)))) << odd;
  }
  // No name, or a folder's: checked later, with a clear refusal.
  for (const std::string& refusedLater : {std::string(""), std::string("/clips/")}) {
    EXPECT_TRUE(std::holds_alternative<TranscodeList>(classifyArgs(transcode(refusedLater)))) << refusedLater;
    EXPECT_TRUE(std::holds_alternative<CaptureList>(classifyArgs(capture(refusedLater)))) << refusedLater;
  }
  std::vector<std::string> args = transcode();
  // Index 11 is a value, so nonsense there leaves the kind alone, unlike the changes at 0, 5, 7
  // and 14 in the next test.
  args[11] = "garbage";  // checked later, with a clear refusal
  EXPECT_TRUE(std::holds_alternative<TranscodeList>(classifyArgs(args)));
}

TEST(ClassifyArgs, EveryOtherListIsLeftAlone) {
  // The list is taken by value, so each call edits its own copy, and at() throws on an index past
  // the end.
  const auto changed = [](std::vector<std::string> args, std::size_t at, const std::string& value) {
    args.at(at) = value;
    return args;
  };
  const auto without = [](std::vector<std::string> args, std::size_t at) {
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
    return args;
  };
  const auto with = [](std::vector<std::string> args, const std::string& extra) {
    args.push_back(extra);
    return args;
  };
  // One element changed, dropped or added is enough to lose the kind. The empty list has no
  // element to look at, so the count must be known first. The last four have the right form, but
  // their output is a stream, a URL or a protocol prefix and not a plain file name.
  const std::vector<std::vector<std::string>> others{
      {},
      {"-version"},
      {"-i", "a.mp4", "b.mp4"},
      changed(transcode(), 5, "libx264"),
      changed(transcode(), 7, "0"),
      changed(transcode(), 0, "-sseof"),
      changed(transcode(), 14, "-sn"),
      without(transcode(), 15),
      with(transcode(), "extra.mp4"),
      changed(capture(), 7, "2"),
      with(capture(), "-an"),
      transcode("-"),
      transcode("pipe:1"),
      transcode("https://example.com/x.mp4"),
      capture("file:a.jpg"),
  };
  for (const auto& args : others) {
    EXPECT_TRUE(std::holds_alternative<OtherList>(classifyArgs(args))) << ::testing::PrintToString(args);
  }
}

TEST(BitrateKbps, PositiveFiniteKilobitsOnly) {
  EXPECT_EQ(bitrateKbps("1810K"), 1810);
  EXPECT_EQ(bitrateKbps("0.5K"), 0.5);
  EXPECT_EQ(bitrateKbps("1e9K"), 1e9);
  // The suffix must be a capital K with nothing before the number. 1e9K passes above and 1e10K
  // fails here, so there is an upper bound between them, and 1e999 is too large for a double.
  for (const std::string bad : {"0K", "-1365K", "+InfK", "-InfK", "NaNK", "K", "1810", "1810k", "1810M",
                                "abcK", " 1810K", "", "1e10K", "1e999K"}) {
    const auto result = bitrateKbps(bad);
    EXPECT_FALSE(result.has_value()) << bad;
    if (!result) {
      EXPECT_NE(result.error().message.find("\"" + bad + "\""), std::string::npos) << result.error().message;
    }
  }
}

TEST(LengthSeconds, PositiveFiniteSecondsOnly) {
  EXPECT_EQ(lengthSeconds("90.500000"), 90.5);
  EXPECT_EQ(lengthSeconds("0.000001"), 0.000001);
  // Unlike the length of a piece, this one takes plain seconds only: "1:30" is refused.
  for (const std::string bad : {"0.000000", "-60.000000", "NaN", "+Inf", "", "1:30", "1e9"}) {
    EXPECT_FALSE(lengthSeconds(bad).has_value()) << bad;
  }
}

TEST(PieceLength, FfmpegTimesThatArePositiveAndAtMostTenDays) {
  EXPECT_EQ(pieceLength("3.000000", 1), 3'000'000);
  EXPECT_EQ(pieceLength("1:30.5", 1), 90'500'000);
  // 240 hours are 864,000 s, exactly ten days, and still pass; one microsecond more is refused in
  // the table below.
  EXPECT_EQ(pieceLength("240:00:00", 1), 864'000'000'000);
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"0", "the length \"0\" of piece 2 is not a positive number of seconds"},
      {"-1.000000", "the length \"-1.000000\" of piece 2 is not a positive number of seconds"},
      {"4s", "the length \"4s\" of piece 2 is not a positive number of seconds"},
      {"", "the length \"\" of piece 2 is not a positive number of seconds"},
      {"1e3", "the length \"1e3\" of piece 2 is not a positive number of seconds"},
      {"240:00:00.000001", "the length \"240:00:00.000001\" of piece 2 is beyond ten days"},
  };
  for (const auto& c : refused) {
    const Expected<Micros> length = pieceLength(c.text, 2);
    ASSERT_FALSE(length.has_value()) << c.text;
    EXPECT_EQ(length.error().message, c.message);
  }
}

TEST(ClipCutOf, AClipIsOnePieceAndAJoinedListItsPiecesWithTheirLengths) {
  const TranscodeList clip{"0:5.000000", "a.mov", "f", "1810K", "2.000000", "out.mp4"};
  const ClipCut one = clipCut(clip);
  EXPECT_FALSE(one.joined);
  ASSERT_EQ(one.pieces.size(), 1U);
  EXPECT_EQ(one.pieces[0].seek, "0:5.000000");
  EXPECT_EQ(one.pieces[0].input, "a.mov");
  EXPECT_EQ(one.pieces[0].filter, "f");
  // A lone clip's piece carries no length of its own, as the cut's overall length already says it.
  EXPECT_EQ(one.pieces[0].length, std::nullopt);
  EXPECT_EQ(std::tie(one.bitrate, one.length, one.output), std::tie(clip.bitrate, clip.length, clip.output));

  // A joined piece lists its seek, length, input and filter in that order, so "3" is the second
  // piece's length.
  const JoinedList list{{{"1", "2", "a.ts", "f"}, {"0", "3", "b.ts", "g"}}, "90K", "5", "out.mp4"};
  const ClipCut joined = clipCut(list);
  EXPECT_TRUE(joined.joined);
  ASSERT_EQ(joined.pieces.size(), 2U);
  EXPECT_EQ(joined.pieces[1].seek, "0");
  EXPECT_EQ(joined.pieces[1].input, "b.ts");
  EXPECT_EQ(joined.pieces[1].filter, "g");
  EXPECT_EQ(joined.pieces[1].length, "3");
  EXPECT_EQ(std::tie(joined.bitrate, joined.length, joined.output),
            std::tie(list.bitrate, list.length, list.output));
}

TEST(NominalBytes, KilobitsAreThousands) {
  // 1810 x 1000 / 8 is 226,250 bytes a second, times 90.5 s.
  EXPECT_EQ(nominalBytes(1810, 90.5), 20475625);
  // virove's bitrate for 1 MB over 8 s: 1024 kbit/s, so 1,024,000 bytes.
  EXPECT_EQ(nominalBytes(1024, 8), 1024000);
}

}  // namespace
}  // namespace virove
