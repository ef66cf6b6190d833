/*
 * Pins the exact argument lists handed to ffmpeg for a clip's encode, for a joined clip's encode
 * and for a single still. The expected lists are written out by hand and compared whole, so a
 * moved, added or dropped argument fails as surely as a wrong value. A parsed list, an encoder, an
 * encode step and the private output files go in, and one flat vector comes out. Clips and joined
 * clips meet in cutEncodeArgs, reached through clipCut, and one case ties that route to
 * transcodeEncodeArgs.
 */
#include "encoder/encode_args.h"

#include <gtest/gtest.h>

#include "encoder/encoder_choice.h"

namespace virove {
namespace {

const TranscodeList kList{"0:5.000000", "/clips/a b.mov", "drawtext=text='x, y'", "1810K", "90.500000",
                          "/clips/a-cut.mp4"};
// The first path is the encode's output and the second is what follows -passlogfile. Both passes
// are given the same log path, since the second reads the statistics the first wrote there.
const EncodeFiles kFiles{"/clips/.virove-ffmpeg-Ab12Cd/encode-1.mp4", "/clips/.virove-ffmpeg-Ab12Cd/x264"};

// Wraps the part that varies between cases in the part that does not. The fixed head ends with
// -c:v, so `middle` has to begin with the encoder's name.
std::vector<std::string> expected(std::vector<std::string> middle) {
  std::vector<std::string> args{"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "warning", "-stats",
                                "-abort_on",       "empty_output", "-ss",       "0:5.000000", "-i",
                                "/clips/a b.mov",  "-c:v"};
  args.insert(args.end(), middle.begin(), middle.end());
  // Here -to stands after -i and so limits the output. With the seek placed before -i, output time
  // starts at zero, which makes 90.500000 the clip's length and not a position in the source.
  args.insert(args.end(), {"-to", "90.500000", "-an", "-y", kFiles.output});
  return args;
}

// Each row pairs an encoder and a step with the arguments between -c:v and -to. Rows for other
// encoders set the same step fields as the libx264 rows, to show that the x264 options are left
// out for them.
TEST(TranscodeEncodeArgs, RewriteTable) {
  const struct {
    const char* what;
    Encoder encoder;
    // The fields are positional: kind, bitrate in kbit/s, tight rate control, quick settings, and
    // an optional cap. Tight control adds ratetol=0.1. Quick settings mean -fastfirstpass 1 in a
    // first pass, but -preset faster with weightp=2 in a second. The cap's rate and buffer are cut
    // to whole kbit: 1810.9 and 62'499.7 become 1810 and 62499, so the written limit never exceeds
    // the one asked for.
    EncodeStep step;
    // When true, the list's own text 1810K is passed on untouched. When false, the step's rate is
    // written in whole bits per second: 1810 * 0.95 is 1719.5 kbit/s and gives 1719500, while
    // 1234.5678 is rounded to 1234568.
    bool requested;
    // The tail depends on the encoder: most rows end in -pix_fmt yuv420p, Quick Sync gets nv12,
    // and h264_vaapi and libx264rgb get no pixel format at all.
    std::vector<std::string> middle;
  } cases[] = {
      {"VideoToolbox kept with its software fallback",
       encoderNamed("h264_videotoolbox"),
       {EncodeKind::Single, 1810},
       true,
       {"h264_videotoolbox", "-allow_sw", "1", "-vf", "drawtext=text='x, y'", "-b:v", "1810K", "-pix_fmt", "yuv420p"}},
      {"libx264 first pass: the plain clip plus statistics",
       encoderNamed("libx264"),
       {EncodeKind::FirstPass, 1810},
       true,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1810K", "-pass", "1", "-fastfirstpass", "0",
        "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"libx264 second pass at a share of the bitrate, in bits per second",
       encoderNamed("libx264"),
       {EncodeKind::SecondPass, 1810 * 0.95},
       false,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1719500", "-pass", "2", "-passlogfile",
        kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"libx264 first encode with tight rate control, at a share of the bitrate",
       encoderNamed("libx264"),
       {EncodeKind::FirstPass, 1810 * 0.96, true, false},
       false,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1737600", "-x264-params", "ratetol=0.1", "-pass",
        "1", "-fastfirstpass", "0", "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"libx264 first encode capped at the requested rate: whole kbit, rounded down, buffer half full, one "
       "frame thread",
       encoderNamed("libx264"),
       {EncodeKind::FirstPass, 1810 * 0.96, true, false, RateCap{1810.9, 62'499.7}},
       false,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1737600", "-x264-params",
        "ratetol=0.1:vbv-maxrate=1810:vbv-bufsize=62499:vbv-init=0.5:threads=1:lookahead-threads=2", "-pass",
        "1", "-fastfirstpass", "0",
        "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"a cap alone",
       encoderNamed("libx264"),
       {EncodeKind::FirstPass, 1810, false, false, RateCap{1810, 16'290}},
       true,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1810K", "-x264-params",
        "vbv-maxrate=1810:vbv-bufsize=16290:vbv-init=0.5:threads=1:lookahead-threads=2", "-pass", "1",
        "-fastfirstpass", "0",
        "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"no cap for an encoder without x264's options",
       encoderNamed("h264_vaapi"),
       {EncodeKind::Single, 1810, false, false, RateCap{1810, 16'290}},
       true,
       {"h264_vaapi", "-vf", "drawtext=text='x, y'", "-b:v", "1810K"}},
      {"libx264 quick second pass: faster settings, the statistics' weighted prediction kept",
       encoderNamed("libx264"),
       {EncodeKind::SecondPass, 1810 * 0.93, true, true},
       false,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1683300", "-preset", "faster", "-x264-params",
        "ratetol=0.1:weightp=2", "-pass", "2", "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"libx264 fast first pass of a short clip: statistics only",
       encoderNamed("libx264"),
       {EncodeKind::FirstPass, 1810 * 0.96, true, true},
       false,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1737600", "-x264-params", "ratetol=0.1", "-pass",
        "1", "-fastfirstpass", "1", "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"libx264 second pass of a short clip at full settings",
       encoderNamed("libx264"),
       {EncodeKind::SecondPass, 1810 * 0.93, true, false},
       false,
       {"libx264", "-vf", "drawtext=text='x, y'", "-b:v", "1683300", "-x264-params", "ratetol=0.1", "-pass",
        "2", "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}},
      {"libx264rgb takes the same x264 options",
       encoderNamed("libx264rgb"),
       {EncodeKind::SecondPass, 1000, false, true},
       false,
       {"libx264rgb", "-vf", "drawtext=text='x, y'", "-b:v", "1000000", "-preset", "faster", "-x264-params",
        "weightp=2", "-pass", "2", "-passlogfile", kFiles.passLog}},
      {"x264 options never reach another encoder",
       encoderNamed("h264_nvenc"),
       {EncodeKind::Single, 1000, true, true},
       false,
       {"h264_nvenc", "-vf", "drawtext=text='x, y'", "-b:v", "1000000", "-pix_fmt", "yuv420p"}},
      {"a retry of another encoder at a rescaled bitrate",
       encoderNamed("h264_nvenc"),
       {EncodeKind::Single, 1234.5678},
       false,
       {"h264_nvenc", "-vf", "drawtext=text='x, y'", "-b:v", "1234568", "-pix_fmt", "yuv420p"}},
      {"Quick Sync encodes 8-bit 4:2:0 as NV12",
       encoderNamed("h264_qsv"),
       {EncodeKind::Single, 1810},
       true,
       {"h264_qsv", "-vf", "drawtext=text='x, y'", "-b:v", "1810K", "-pix_fmt", "nv12"}},
      {"VideoToolbox retry",
       encoderNamed("h264_videotoolbox"),
       {EncodeKind::Single, 900},
       false,
       {"h264_videotoolbox", "-allow_sw", "1", "-vf", "drawtext=text='x, y'", "-b:v", "900000", "-pix_fmt", "yuv420p"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transcodeEncodeArgs("/usr/bin/ffmpeg", kList, c.encoder, c.step, kFiles, c.requested),
              expected(c.middle))
        << c.what;
  }
}

// A joined clip's encodes read every piece from its seek for its length and
// join them by their filter graph; the rest is a clip's encode.
TEST(JoinedEncodeArgs, EveryPieceReadThenTheGraphMapped) {
  // Each piece holds its seek, length, input and filter. The 7.500000 after the bitrate is the
  // joined length, 3.0 + 4.5 seconds, and ends up behind -to.
  const JoinedList list{{{"0:5.000000", "3.000000", "/clips/a b.mov", "drawtext=text='x, y'"},
                         {"0", "4.500000", "/clips/b.ts", "crop=100:100:0:0"}},
                        "1810K",
                        "7.500000",
                        "/clips/a-cut.mp4"};
  // Piece i is read from input i, filtered and labelled [pi]; concat then takes the labels in the
  // same order. The numbers only hold while the -i options keep the order of the pieces. a=0
  // leaves audio out of the join, in step with -an.
  const std::string graph =
      "[0:v]drawtext=text='x, y'[p0];[1:v]crop=100:100:0:0[p1];[p0][p1]concat=n=2:v=1:a=0[v]";
  const std::vector<std::string> head{"/usr/bin/ffmpeg", "-hide_banner", "-loglevel",   "warning",
                                      "-stats",          "-abort_on",    "empty_output"};
  // Unlike expected(), the seeks belong to the pieces, so `reading` goes between the head and the
  // encoder, and `middle` has to bring its own -c:v.
  const auto expectedJoined = [&](std::vector<std::string> reading, std::vector<std::string> middle) {
    std::vector<std::string> args = head;
    args.insert(args.end(), reading.begin(), reading.end());
    args.insert(args.end(), middle.begin(), middle.end());
    args.insert(args.end(), {"-to", "7.500000", "-an", "-y", kFiles.output});
    return args;
  };
  // ffmpeg applies -ss and -t to the next -i only, so each pair must stand directly before its own
  // input.
  const std::vector<std::string> asListed{"-ss", "0:5.000000", "-t", "3.000000", "-i", "/clips/a b.mov",
                                          "-ss", "0",          "-t", "4.500000", "-i", "/clips/b.ts"};
  // For a joined clip -filter_complex and -map [v] take the place of -vf. The map is needed
  // because ffmpeg does not pick up a labelled graph output by itself.
  EXPECT_EQ(cutEncodeArgs("/usr/bin/ffmpeg", clipCut(list), encoderNamed("h264_videotoolbox"),
                          {EncodeKind::Single, 1810}, kFiles, true),
            expectedJoined(asListed, {"-c:v", "h264_videotoolbox", "-allow_sw", "1", "-filter_complex", graph,
                                      "-map", "[v]", "-b:v", "1810K", "-pix_fmt", "yuv420p"}))
      << "VideoToolbox at the requested bitrate";
  // 1810 * 0.93 is 1683.3 kbit/s, written as 1683300. The x264 and pass options are the same as
  // for a single clip with this step.
  EXPECT_EQ(cutEncodeArgs("/usr/bin/ffmpeg", clipCut(list), encoderNamed("libx264"),
                          {EncodeKind::SecondPass, 1810 * 0.93, true, true}, kFiles, false),
            expectedJoined(asListed, {"-c:v", "libx264", "-filter_complex", graph, "-map", "[v]", "-b:v",
                                      "1683300", "-preset", "faster", "-x264-params", "ratetol=0.1:weightp=2",
                                      "-pass", "2", "-passlogfile", kFiles.passLog, "-pix_fmt", "yuv420p"}))
      << "a libx264 second pass, rescaled";

  // A piece whose reading is left to its trim carries no -t.
  ClipCut trimmed = clipCut(list);
  trimmed.pieces[0].length.reset();
  // Seeks are copied as text: 0.000000 stays in full while the second piece keeps its plain 0. The
  // filters are untouched, so the same graph is still expected.
  trimmed.pieces[0].seek = "0.000000";
  EXPECT_EQ(cutEncodeArgs("/usr/bin/ffmpeg", trimmed, encoderNamed("libx264"), {EncodeKind::Single, 1810},
                          kFiles, true),
            expectedJoined({"-ss", "0.000000", "-i", "/clips/a b.mov", "-ss", "0", "-t", "4.500000", "-i",
                            "/clips/b.ts"},
                           {"-c:v", "libx264", "-filter_complex", graph, "-map", "[v]", "-b:v", "1810K",
                            "-pix_fmt", "yuv420p"}));
}

TEST(JoinedEncodeArgs, AClipIsTheOnePieceCaseWithItsFilterAfterVf) {
  const ClipCut cut = clipCut(kList);
  // This has to stop the test on failure, because pieces[0] is read below.
  ASSERT_EQ(cut.pieces.size(), 1U);
  EXPECT_FALSE(cut.joined);
  // A single clip has no -t on its input; its end is set by -to alone.
  EXPECT_FALSE(cut.pieces[0].length.has_value());
  const EncodeStep step{EncodeKind::FirstPass, 1810};
  // Both routes get the list and step of the table's first-pass row, so the arguments spelled out
  // there hold for cutEncodeArgs as well.
  EXPECT_EQ(cutEncodeArgs("/usr/bin/ffmpeg", cut, encoderNamed("libx264"), step, kFiles, true),
            transcodeEncodeArgs("/usr/bin/ffmpeg", kList, encoderNamed("libx264"), step, kFiles, true));
}

TEST(CaptureEncodeArgs, SameListIntoTheTemporaryFile) {
  // The target /clips/a.jpg must not show up in the result, as the still is written to the path
  // given separately. The input's leading ./ has to survive, or ffmpeg would be handed a name that
  // starts with a dash.
  const CaptureList list{"0:5.000000", "./-a.mov", "drawtext=x", "/clips/a.jpg"};
  EXPECT_EQ(captureEncodeArgs("ffmpeg", list, "/clips/.virove-ffmpeg-x/still.jpg"),
            (std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "warning", "-stats", "-abort_on",
                                      "empty_output", "-ss", "0:5.000000", "-i", "./-a.mov", "-vf",
                                      "drawtext=x", "-vframes", "1", "-y", "/clips/.virove-ffmpeg-x/still.jpg"}));
}

// The extra true inserts -pix_fmt yuv420p between the filter and -vframes; the call without it, in
// the case above, has no pixel format.
TEST(CaptureEncodeArgs, AnH264StillIsEightBitFourTwoZero) {
  const CaptureList list{"0:5.000000", "a.mov", "drawtext=x", "/clips/a.mp4"};
  EXPECT_EQ(captureEncodeArgs("ffmpeg", list, "/clips/.virove-ffmpeg-x/still.mp4", true),
            (std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "warning", "-stats", "-abort_on",
                                      "empty_output", "-ss", "0:5.000000", "-i", "a.mov", "-vf", "drawtext=x",
                                      "-pix_fmt", "yuv420p", "-vframes", "1", "-y",
                                      "/clips/.virove-ffmpeg-x/still.mp4"}));
}

}  // namespace
}  // namespace virove
