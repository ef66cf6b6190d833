// The clip and still lists: what virove builds, virove-ffmpeg recognises as
// the same parts; outputs it leaves to ffmpeg are recognised as no list.
#include "contract/clip_command.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "clip/capture.h"
#include "clip/transcode.h"

namespace virove {
namespace {

TEST(ClipCommandTest, EveryBuiltListIsRecognisedWithItsParts) {
  // The parts come back exactly as given. The third row shows that position decides and not
  // wording: a part may equal one of the list's own options.
  const TranscodeList clips[] = {
      {"0:1.000000", "/v/in.mp4", "drawtext=text='x'", "1810K", "90.500000", "/c/out.mp4"},
      {"", "", "", "", "", ""},  // empty parts: the target check refuses the output later
      {"-ss", "-i", "-vf", "-b:v", "-to", "-y"},  // parts that are the list's own words
      {"0:0", "./-starts-with-dash.mp4", "a,b=c", "0K", "nan", "./pipe:1"},
      {"0:0", "in", "f", "1K", "1", "folder/"},
      {"0:0", "pipe:0", "f", "1K", "1", "C:/x.mp4"},  // a one-letter "protocol" is one too
  };
  for (const TranscodeList& list : clips) {
    const ClipList back = classifyArgs(transcodeListArgs(list));
    if (list.output == "C:/x.mp4") {
      EXPECT_TRUE(std::holds_alternative<OtherList>(back));
      continue;
    }
    // std::get throws when the variant holds another type, so the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<TranscodeList>(back)) << list.output;
    EXPECT_EQ(std::get<TranscodeList>(back), list);
  }
  const CaptureList stills[] = {
      {"0:2.500000", "/v/in.mp4", "drawtext=text='x'", "/c/still.jpg"},
      {"", "", "", ""},
      {"-vframes", "1", "-y", "-ss"},
      {"0", "./-x.mp4", "f", "./https://x"},
  };
  for (const CaptureList& list : stills) {
    const ClipList back = classifyArgs(captureListArgs(list));
    ASSERT_TRUE(std::holds_alternative<CaptureList>(back)) << list.output;
    EXPECT_EQ(std::get<CaptureList>(back), list);
  }
}

TEST(ClipCommandTest, AJoinedListIsRecognisedWithItsPieces) {
  // A piece is start, length, input and filter; after the pieces come the bitrate, the total
  // length (10 + 5.5 = 15.5) and the output. In the second list f[p1] and g;h contain the graph's
  // own label and separator, so reading the graph back cannot rely on splitting at the first one
  // found.
  const JoinedList lists[] = {
      {{{"1:50.000000", "10.000000", "/v/a.mp4", "drawtext=text='%{pts\\:localtime\\:1}', drawtext=text='x'"},
        {"0:0.000000", "5.500000", "/v/b.mp4", "crop=1:2:3:4, drawtext=text='y'"}},
       "900K",
       "15.500000",
       "/c/out.mp4"},
      // three pieces, one of whose filters holds what looks like a label
      {{{"0", "1", "a", "f[p1]"}, {"0", "1", "-i", "g;h"}, {"0", "1", "c", ""}}, "1K", "3", "o.mp4"},
  };
  for (const JoinedList& list : lists) {
    const std::vector<std::string> args = joinedListArgs(list);
    const ClipList back = classifyArgs(args);
    ASSERT_TRUE(std::holds_alternative<JoinedList>(back)) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_EQ(std::get<JoinedList>(back), list);
  }
  // Input n runs through its filter into the label [pn]; concat then takes the labels in order,
  // with n the number of pieces, one video stream and no audio, into [v].
  EXPECT_EQ(joinedFilterGraph(lists[0].pieces),
            "[0:v]drawtext=text='%{pts\\:localtime\\:1}', drawtext=text='x'[p0];"
            "[1:v]crop=1:2:3:4, drawtext=text='y'[p1];[p0][p1]concat=n=2:v=1:a=0[v]");
}

TEST(ClipCommandTest, AJoinedListNeedsTwoPiecesAndItsOwnGraph) {
  const JoinedList two{{{"0", "1", "a", "f"}, {"0", "1", "b", "g"}}, "1K", "2", "o.mp4"};
  // The builder accepts a single piece, but the result is not recognised as a joined list.
  std::vector<std::string> one = joinedListArgs({{two.pieces[0]}, "1K", "1", "o.mp4"});
  EXPECT_TRUE(std::holds_alternative<OtherList>(classifyArgs(one)));
  std::vector<std::string> edited = joinedListArgs(two);
  // The graph is the element right after its option. The iterator stays valid in the loop because
  // only that element's text is replaced, and the vector is not resized.
  const auto graph = std::find(edited.begin(), edited.end(), "-filter_complex") + 1;
  for (const char* other : {"[0:v]f[p0];[1:v]g[p1];[p1][p0]concat=n=2:v=1:a=0[v]",
                                    "[0:v]f[p0];[1:v]g[p1];[p0][p1]concat=n=2:v=1:a=0[v];[v]null[w]",
                                    "[0:v]f[p0];[0:v]g[p1];[p0][p1]concat=n=2:v=1:a=0[v]"}) {
    *graph = other;
    // The three graphs swap the joined order, add a chain behind the join, and read input 0 for
    // both pieces. Each differs from the graph the pieces would produce, so none may pass as a
    // joined list.
    EXPECT_TRUE(std::holds_alternative<OtherList>(classifyArgs(edited))) << other;
  }
  for (const std::string output : {"-", "pipe:1"}) {
    EXPECT_TRUE(std::holds_alternative<OtherList>(
        classifyArgs(joinedListArgs({two.pieces, "1K", "2", output}))));
  }
}

TEST(ClipCommandTest, OutputsLeftToFfmpegMakeNoList) {
  // A lone dash is standard output to ffmpeg; the others start with a protocol name. Such a name
  // begins with a letter and may go on with plus, dot and dash, as a+b.c-d does.
  for (const std::string output : {"-", "pipe:1", "file:x.mp4", "https://host/x.mp4", "a+b.c-d:x"}) {
    EXPECT_TRUE(std::holds_alternative<OtherList>(
        classifyArgs(transcodeListArgs({"0", "in", "f", "1K", "1", output}))))
        << output;
    EXPECT_TRUE(std::holds_alternative<OtherList>(classifyArgs(captureListArgs({"0", "in", "f", output}))))
        << output;
  }
  // "1a:x" and ":x" name no protocol: plain files.
  for (const std::string output : {"1a:x", ":x", "a/b:c"}) {
    // In a/b:c the slash comes before the colon, so what precedes the colon is a folder path and
    // not a protocol name.
    EXPECT_TRUE(std::holds_alternative<TranscodeList>(
        classifyArgs(transcodeListArgs({"0", "in", "f", "1K", "1", output}))))
        << output;
  }
}

TEST(ClipCommandTest, AListWithAWordChangedAddedOrLeftOutIsNoClipList) {
  const std::vector<std::string> clip = transcodeListArgs({"0", "in", "f", "1K", "1", "out.mp4"});
  const std::vector<std::string> still = captureListArgs({"0", "in", "f", "out.jpg"});
  for (const std::vector<std::string>* list : {&clip, &still}) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      std::vector<std::string> changed = *list;
      // Appending a letter changes a fixed word for certain, yet leaves a part valid: out.mp4x is
      // still a plain file name. In the still list, element 7 is the fixed frame count, so 1x
      // breaks the shape.
      changed[i] += "x";
      const ClipList back = classifyArgs(changed);
      // Changing a part keeps the shape; changing a fixed word leaves it.
      const bool part = list == &clip ? (i == 1 || i == 3 || i == 9 || i == 11 || i == 13 || i == 16)
                                      : (i == 1 || i == 3 || i == 5 || i == 9);
      EXPECT_EQ(std::holds_alternative<OtherList>(back), !part) << i;
      std::vector<std::string> shorter = *list;
      // Leaving out a part breaks the list just as leaving out a fixed word does, because
      // everything after it moves up by one.
      shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_TRUE(std::holds_alternative<OtherList>(classifyArgs(shorter))) << i;
    }
    std::vector<std::string> longer = *list;
    longer.push_back("extra");
    EXPECT_TRUE(std::holds_alternative<OtherList>(classifyArgs(longer)));
  }
}

// virove's own builders send exactly these lists after the program's name.
TEST(ClipCommandTest, VirovesRunsSendTheLists) {
  const std::vector<std::string> clip =
      transcodeArgs("/usr/bin/virove-ffmpeg", "-in.mp4", "/c/out.mp4", "f", "0:1.000000", "2.000000", "1810");
  // The program's name is skipped with begin() + 1 below, which needs at least one element.
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(clip[0], "/usr/bin/virove-ffmpeg");
  EXPECT_EQ(classifyArgs({clip.begin() + 1, clip.end()}),
            ClipList(TranscodeList{"0:1.000000", "./-in.mp4", "f", "1810K", "2.000000", "/c/out.mp4"}));
  // The builder turns pipe:1 into ./pipe:1, a file of that name. Without the prefix the list would
  // name a protocol and not be recognised.
  const std::vector<std::string> still = captureArgs("ffmpeg", "/v/in.mp4", "pipe:1", "f", "0:2.000000");
  ASSERT_FALSE(still.empty());
  EXPECT_EQ(classifyArgs({still.begin() + 1, still.end()}),
            ClipList(CaptureList{"0:2.000000", "/v/in.mp4", "f", "./pipe:1"}));
}

}  // namespace
}  // namespace virove
