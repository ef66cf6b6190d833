// A joined clip made by virove-ffmpeg with Debian's ffmpeg: stretches of
// three consecutive recordings (the first a transport stream whose own seek
// is not exact), each through its own filter, cut at both ends on the very
// frames asked for, and kept within the size of the whole length.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "contract/clip_command.h"
#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

constexpr int kRecordingRate = 30;

// Three recordings of a camera, 160x120 at 30 fps, each picture unlike its
// neighbours: a transport stream with one keyframe (and B-frames), so that a
// seek into it lands on no keyframe, then two MP4 recordings.
class JoinedClipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const struct {
      std::string name;
      const char* source;
      const char* seconds;
      std::vector<std::string> keyframes;
    } recordings[] = {
        {"first recording.ts",
         "testsrc2=size=160x120:rate=30",
         "4",
         {"-bf", "2", "-g", "240", "-sc_threshold", "0"}},
        {"second.mp4", "testsrc2=size=160x120:rate=30,hue=s=0", "3", {}},
        {"third.mp4", "testsrc2=size=160x120:rate=30,negate", "3", {}},
    };
    for (const auto& recording : recordings) {
      std::vector<std::string> args{
          "/usr/bin/ffmpeg", "-v",   "error",   "-f",      "lavfi",     "-i",       recording.source, "-t",
          recording.seconds, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
      args.insert(args.end(), recording.keyframes.begin(), recording.keyframes.end());
      args.insert(args.end(), {"-y", dir_->file(recording.name)});
      const auto run = testing::runProgram(args);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string recording(const std::string& name) { return dir_->file(name); }

  static TempDir* dir_;
  TempDir out;
};

TempDir* JoinedClipTest::dir_ = nullptr;

// One piece of the joined clip, in frames of its recording.
struct Piece {
  std::string recording;
  int from;    // the first frame
  int frames;  // how many
  std::string filter;
};

std::string framesAsSeconds(int frames) {
  return fmt::format("{:.6f}", static_cast<double>(frames) / kRecordingRate);
}

TEST_F(JoinedClipTest, EveryPieceStartsAndEndsOnItsFramesAndTheClipKeepsItsSize) {
  // 2 s of the transport stream from 1 s in, 1.5 s of the second recording
  // from its start, mirrored, and 1 s of the third from 0.5 s in.
  const std::vector<Piece> pieces{
      {"first recording.ts", 30, 60, "null"},
      {"second.mp4", 0, 45, "hflip"},
      {"third.mp4", 15, 30, "null"},
  };
  int total = 0;
  JoinedList list;
  for (const Piece& piece : pieces) {
    list.pieces.push_back({framesAsSeconds(piece.from), framesAsSeconds(piece.frames),
                           recording(piece.recording), piece.filter});
    total += piece.frames;
  }
  // 4.5 s at 300K: 168,750 bytes. A clip this short always takes two
  // encodes (statistics, then the clip).
  list.bitrate = "300K";
  list.length = framesAsSeconds(total);
  list.output = out.file("joined.mp4");
  const double allowed = 300.0 * 1000 * total / kRecordingRate / 8;

  const auto run = testing::runDriver(
      joinedListArgs(list), {{"VIROVE_REAL_FFMPEG", "/usr/bin/ffmpeg"}, {"VIROVE_ENCODER", "libx264"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("virove-ffmpeg: pass 2/3\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("virove-ffmpeg: clip of "), std::string::npos) << run.err;

  const auto info = testing::probeMedia(list.output);
  ASSERT_TRUE(info.readable);
  EXPECT_GT(info.size, 0);
  EXPECT_LE(static_cast<double>(info.size), allowed) << "the size guarantee";
  EXPECT_NEAR(testing::frameCount(list.output), total, 1) << "the pieces' frames, all of them";

  // The frames on both sides of each boundary: each the source frame it
  // stands for, and closer to it than to the source frames before and after.
  int at = 0;
  for (const Piece& piece : pieces) {
    const std::string source = recording(piece.recording);
    const struct {
      const char* which;
      int clipFrame;
      int sourceFrame;
    } ends[] = {
        {"first", at, piece.from},
        {"last", at + piece.frames - 1, piece.from + piece.frames - 1},
    };
    for (const auto& end : ends) {
      SCOPED_TRACE(piece.recording + ": " + end.which + " frame");
      const std::string frame = testing::rgbFrameAt(list.output, end.clipFrame);
      ASSERT_FALSE(frame.empty());
      const double right = testing::psnr(frame, testing::rgbFrameAt(source, end.sourceFrame, piece.filter));
      EXPECT_GT(right, 30);
      for (const int neighbour : {end.sourceFrame - 1, end.sourceFrame + 1}) {
        if (neighbour >= 0) {
          EXPECT_GT(right, testing::psnr(frame, testing::rgbFrameAt(source, neighbour, piece.filter)) + 6)
              << "against frame " << neighbour;
        }
      }
    }
    at += piece.frames;
  }
}

// A joined list two seconds long of the first and second recordings, into
// `output`.
JoinedList twoPieces(const std::string& first, const std::string& second, const std::string& output) {
  return {{{framesAsSeconds(30), framesAsSeconds(30), first, "null"},
           {framesAsSeconds(0), framesAsSeconds(30), second, "null"}},
          "300K",
          framesAsSeconds(60),
          output};
}

TEST_F(JoinedClipTest, ATargetThatIsNoRegularFileIsWrittenIntoAndOneThatIsAnInputIsRefused) {
  const std::map<std::string, std::string> env{{"VIROVE_REAL_FFMPEG", "/usr/bin/ffmpeg"},
                                               {"VIROVE_ENCODER", "libx264"}};
  const std::string device = out.file("null.mp4");
  std::filesystem::create_symlink("/dev/null", device);
  const auto run = testing::runDriver(
      joinedListArgs(twoPieces(recording("first recording.ts"), recording("second.mp4"), device)), env);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err.find("virove-ffmpeg: pass"), std::string::npos)
      << "one encode, straight into it: " << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(device));

  // The second recording under another name.
  const std::string alias = out.file("alias.mp4");
  std::filesystem::create_symlink(recording("second.mp4"), alias);
  const std::string before = testing::readFile(recording("second.mp4"));
  const auto refused = testing::runDriver(
      joinedListArgs(twoPieces(recording("first recording.ts"), recording("second.mp4"), alias)), env);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "virove-ffmpeg: refusing to encode: the target " + alias +
                             " is the same file as the input " + recording("second.mp4") + "\n");
  EXPECT_EQ(testing::readFile(recording("second.mp4")), before);
}

}  // namespace
}  // namespace virove
