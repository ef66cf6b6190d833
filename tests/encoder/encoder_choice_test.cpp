/*
 * Covers the choice of an H.264 encoder in its three parts: whether ffmpeg's encoder listing is
 * needed at all, which names are taken from the listing, and what is decided from those names and
 * the request. Each part is fed by hand, so the lists in the decision table need not match the
 * listing text.
 */
#include "encoder/encoder_choice.h"

#include <gtest/gtest.h>

namespace virove {
namespace {

// Abridged from Debian's ffmpeg 5.1, with a VideoToolbox line as macOS builds print it.
const char* const kListing =
    "Encoders:\n"
    " V..... = Video\n"
    " A..... = Audio\n"
    " ------\n"
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 (codec h264)\n"
    " V....D libx264rgb           libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 RGB (codec h264)\n"
    " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
    " V....D libx265              libx265 H.265 / HEVC (codec hevc)\n"
    " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\r\n"
    " A....D aac                  AAC (Advanced Audio Coding)\n"
    " V..... h264_vaapi           H.264/AVC (VAAPI) (codec h264)";

// A row counts only if it is a video row and its codec is h264, which drops aac and libx265. The
// listing also holds a row ending in \r\n and a last row without a line end; both must still give
// a bare name. The names keep the listing's order.
TEST(H264Encoders, OnlyVideoEncodersOfH264) {
  EXPECT_EQ(h264Encoders(kListing), (std::vector<std::string>{"libx264", "libx264rgb", "h264_nvenc",
                                                              "h264_videotoolbox", "h264_vaapi"}));
  EXPECT_TRUE(h264Encoders("").empty());
  // The codec suffix alone is not enough: this line has no flags and name columns before it.
  EXPECT_TRUE(h264Encoders("garbage (codec h264)\n\n\n").empty());
}

// libx264 is accepted without a listing on either host, while any other named encoder in the table
// asks for one. An empty request needs it only on macOS, where VideoToolbox may be present.
TEST(NeedsEncoderListing, OnlyWhereTheListCanChangeTheChoice) {
  const struct {
    std::string requested;
    HostFlavour host;
    bool needed;
  } cases[] = {
      {"", HostFlavour::Other, false},  // no ffmpeg here has VideoToolbox
      {"", HostFlavour::Darwin, true},
      {"libx264", HostFlavour::Other, false},
      {"libx264", HostFlavour::Darwin, false},
      {"libx264rgb", HostFlavour::Other, true},
      {"h264_videotoolbox", HostFlavour::Other, true},  // refused with the reason the list gives
      {"h264_vaapi", HostFlavour::Darwin, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needsEncoderListing(c.requested, c.host), c.needed)
        << c.requested << (c.host == HostFlavour::Darwin ? " on macOS" : "");
  }
}

// An empty request takes VideoToolbox if it is listed and libx264 otherwise. A named encoder that
// is not listed as H.264 is replaced by libx264, but libx264 itself is accepted even with an empty
// list.
TEST(DecideEncoder, Table) {
  const std::vector<std::string> linux{"libx264", "libx264rgb", "h264_nvenc", "h264_vaapi"};
  const std::vector<std::string> mac{"libx264", "h264_videotoolbox"};
  const struct {
    std::string requested;
    std::vector<std::string> available;
    std::string encoder;
    // In these rows software is allowed only for VideoToolbox, two passes are used for libx264 and
    // libx264rgb, and the open check is asked for only with NVENC and VAAPI.
    bool allowSoftware;
    bool twoPass;
    bool openCheck;
    bool fallback;
  } cases[] = {
      {"", linux, "libx264", false, true, false, false},
      {"", mac, "h264_videotoolbox", true, false, false, false},
      {"", {}, "libx264", false, true, false, false},
      {"libx264", {}, "libx264", false, true, false, false},
      {"h264_nvenc", linux, "h264_nvenc", false, false, true, false},
      {"h264_vaapi", linux, "h264_vaapi", false, false, true, false},
      {"libx264rgb", linux, "libx264rgb", false, true, false, false},
      {"h264_videotoolbox", mac, "h264_videotoolbox", true, false, false, false},
      {"h264_videotoolbox", linux, "libx264", false, true, false, true},
      {"libx265", linux, "libx264", false, true, false, true},
      {"-y", linux, "libx264", false, true, false, true},
  };
  for (const auto& c : cases) {
    const EncoderDecision decision = decideEncoder({c.requested, c.available});
    EXPECT_EQ(decision.encoder.name, c.encoder) << c.requested;
    EXPECT_EQ(decision.encoder.allowSoftware, c.allowSoftware) << c.requested;
    EXPECT_EQ(decision.encoder.twoPass, c.twoPass) << c.requested;
    EXPECT_EQ(decision.needsOpenCheck, c.openCheck) << c.requested;
    // A reason is present only when a named encoder was replaced. Ending up with libx264 after an
    // empty request is no fallback and carries none.
    EXPECT_EQ(decision.fallbackReason.has_value(), c.fallback) << c.requested;
  }
}

}  // namespace
}  // namespace virove
