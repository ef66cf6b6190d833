#include "encoder/size_plan.h"

#include <cmath>

#include <gtest/gtest.h>

namespace virove {
namespace {

constexpr double kNominal = 1'000'000;
constexpr double kKbps = 800;
const SizeTarget kX264{kNominal, kKbps, true};
const SizeTarget kVideoToolbox{kNominal, kKbps, false};
const SizeTarget kShortX264{kNominal, kKbps, true, true};
const SizeTarget kFewBitsX264{kNominal, kKbps, true, false, true};

// The whole kbit/s x264 runs a later encode at: the rate rounded down.
double whole(double kbps) { return std::floor(kbps + 1e-9); }

// Outcomes given as shares of the nominal size; each at the bitrate the plan asked for.
std::vector<EncodeOutcome> history(const SizeTarget& target, const std::vector<double>& shares) {
  std::vector<EncodeOutcome> done;
  for (const double share : shares) {
    const std::optional<EncodeStep> step = nextEncode(target, done);
    EXPECT_TRUE(step.has_value());
    done.push_back({step.value_or(EncodeStep{}), share * target.nominalBytes});
  }
  return done;
}

TEST(NextEncode, TwoPassPlan) {
  const struct {
    std::vector<double> shares;
    std::optional<EncodeKind> kind;
    double kbps;
  } cases[] = {
      {{}, EncodeKind::FirstPass, kKbps * 0.97},            // the tight first encode, writing statistics
      {{0.97}, std::nullopt, 0},                            // on target: done in one encode
      {{0.90}, std::nullopt, 0},                            //
      {{1.0}, std::nullopt, 0},                             //
      {{0.8999}, EncodeKind::SecondPass, kKbps * 0.93},     // just under the lowest good share: a second pass
      {{1.0001}, EncodeKind::SecondPass, kKbps * 0.96},     // just over
      {{2.41}, EncodeKind::SecondPass, kKbps * 0.96},       // far over: the second pass spreads the bits
      {{1.35}, EncodeKind::SecondPass, kKbps * 0.96},       //
      {{0.5}, EncodeKind::SecondPass, kKbps * 0.93},        // under: a second pass may find the bits a use
      {{0.5, 0.6}, std::nullopt, 0},                        // ... and when it does not, the content needs none
      {{0.5, 1.3}, EncodeKind::SecondPass, whole(kKbps * 0.93 * 0.93 / 1.3)},  // over: rescaled, whole kbit/s
      {{0.5, 1.3, 0.97}, std::nullopt, 0},                  // three encodes at most
      {{0.5, 1.3, 1.02}, std::nullopt, 0},                  //
      {{2.41, 0.99}, std::nullopt, 0},                      //
      {{2.41, 0.90}, std::nullopt, 0},                      //
      {{2.41, 1.04}, EncodeKind::SecondPass, whole(kKbps * 0.96 * 0.93 / 1.04)},  // rescaled from the second pass
      // ... though the first encode spent them: to the most that fits, the
      // second pass kept if that goes over
      {{1.77, 0.89}, EncodeKind::SecondPass, whole(kKbps * 0.96 * 0.98 / 0.89)},
      {{1.77, 0.2}, EncodeKind::SecondPass, kKbps * 0.96 * 4},  // the rescale factor is bounded
      {{2.41, 1.04, 0.96}, std::nullopt, 0},                // three encodes at most
      {{2.41, 1.04, 1.01}, std::nullopt, 0},                //
      {{2.41, 1.04, 0.5}, std::nullopt, 0},                 //
  };
  for (const auto& c : cases) {
    const std::optional<EncodeStep> step = nextEncode(kX264, history(kX264, c.shares));
    ASSERT_EQ(step.has_value(), c.kind.has_value()) << ::testing::PrintToString(c.shares);
    if (step) {
      EXPECT_EQ(step->kind, *c.kind) << ::testing::PrintToString(c.shares);
      EXPECT_NEAR(step->kbps, c.kbps, 1e-9) << ::testing::PrintToString(c.shares);
    }
  }
}

// Every x264 encode that may be kept holds its rate control tight; the first
// and a second pass after an encode under the size run at full analysis, a
// second pass after an encode over the size at faster settings.
TEST(NextEncode, TwoPassSettingsByEncode) {
  const struct {
    std::vector<double> shares;
    bool tightRate;
    bool quick;
  } cases[] = {
      {{}, true, false},
      {{1.4}, true, true},
      {{0.5}, true, false},
      {{0.5, 1.3}, true, false},
      {{1.4, 1.05}, true, true},
  };
  for (const auto& c : cases) {
    const std::optional<EncodeStep> step = nextEncode(kX264, history(kX264, c.shares));
    ASSERT_TRUE(step.has_value()) << ::testing::PrintToString(c.shares);
    EXPECT_EQ(step->tightRate, c.tightRate) << ::testing::PrintToString(c.shares);
    EXPECT_EQ(step->quick, c.quick) << ::testing::PrintToString(c.shares);
  }
  for (const std::vector<double>& shares : {std::vector<double>{}, {2.4}, {2.4, 1.075}}) {
    const std::optional<EncodeStep> step = nextEncode(kVideoToolbox, history(kVideoToolbox, shares));
    ASSERT_TRUE(step.has_value());
    EXPECT_FALSE(step->tightRate || step->quick) << "rescaled encodes of other encoders run as asked";
  }
}

// The first full x264 encode may not spend faster than 0.98 of the requested
// rate over the clip so far, with a buffer of the whole nominal size (at most
// level 4.1's); no other encode is capped.
TEST(NextEncode, OnlyTheFirstFullX264EncodeIsCapped) {
  const SizeTarget big{10'000'000, 8000, true};        // 80,000 kbit nominal, over the largest buffer
  const SizeTarget fast{1'000'000'000, 65'000, true};  // no buffer the level allows holds a second
  const SizeTarget slow{100, 1, true};
  const struct {
    const char* what;
    SizeTarget target;
    std::vector<double> shares;
    std::optional<RateCap> cap;
  } cases[] = {
      {"first encode", kX264, {}, RateCap{kKbps * 0.98, kNominal * 8 / 1000}},
      {"buffer held at the level's largest", big, {}, RateCap{8000 * 0.98, kLargestCapBufferKbit}},
      {"second pass", kX264, {1.4}, std::nullopt},
      {"third encode", kX264, {1.4, 1.05}, std::nullopt},
      {"second pass after an encode under", kX264, {0.5}, std::nullopt},
      {"third encode after it", kX264, {0.5, 1.3}, std::nullopt},
      {"fast first pass of few bits a pixel", kFewBitsX264, {}, std::nullopt},
      {"fast first pass of a short clip", kShortX264, {}, std::nullopt},
      {"second pass of a short clip", kShortX264, {0.95}, std::nullopt},
      {"a rate above any buffer's second", fast, {}, std::nullopt},
      {"a rate the largest buffer holds a second of",
       SizeTarget{1e9, 63'000, true},
       {},
       RateCap{63'000 * 0.98, kLargestCapBufferKbit}},
      {"below one kbit/s", slow, {}, std::nullopt},
      {"VideoToolbox", kVideoToolbox, {}, std::nullopt},
      {"VideoToolbox's retry", kVideoToolbox, {2.4}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<EncodeStep> step = nextEncode(c.target, history(c.target, c.shares));
    ASSERT_TRUE(step.has_value()) << c.what;
    ASSERT_EQ(step->cap.has_value(), c.cap.has_value()) << c.what;
    if (c.cap) {
      EXPECT_DOUBLE_EQ(step->cap->kbps, c.cap->kbps) << c.what;
      EXPECT_DOUBLE_EQ(step->cap->bufferKbit, c.cap->bufferKbit) << c.what;
    }
  }
}

// x264 reads the first encode's bitrate and its cap in whole kbit/s, and
// runs CBR when the cap is not above the bitrate: where the two meet, the
// encode runs a whole kbit/s below the cap. Without a whole kbit/s below
// the cap to run at, it runs uncapped.
TEST(NextEncode, TheFirstEncodeRunsBelowItsCapInWholeKbits) {
  const struct {
    const char* what;
    double requested;
    double kbps;
    std::optional<double> cap;
  } cases[] = {
      {"rates a kbit/s or more apart", 800, 776, 784},
      {"99 kbit/s: 96.03 and 97.02", 99, 99 * 0.97, 99 * 0.98},
      {"50 kbit/s: 48.5 and 49", 50, 50 * 0.97, 50 * 0.98},
      {"30 kbit/s: 29.1 and 29.4", 30, 28, 30 * 0.98},
      {"24 kbit/s: 23.28 and 23.52", 24, 22, 24 * 0.98},
      {"12 kbit/s: 11.64 and 11.76", 12, 10, 12 * 0.98},
      {"a bitrate ffmpeg rounds up to the cap's whole kbit/s", 22.9996 / 0.97, 22, 22.9996 / 0.97 * 0.98},
      {"the least cap with a whole kbit/s below it", 2.2, 1, 2.2 * 0.98},
      {"no whole kbit/s below the cap", 1.5, 1.5 * 0.97, std::nullopt},
  };
  for (const auto& c : cases) {
    const SizeTarget target{c.requested * 1000 * 20 / 8, c.requested, true};
    const std::optional<EncodeStep> step = nextEncode(target, {});
    ASSERT_TRUE(step.has_value()) << c.what;
    EXPECT_EQ(step->kind, EncodeKind::FirstPass) << c.what;
    EXPECT_NEAR(step->kbps, c.kbps, 1e-9) << c.what;
    ASSERT_EQ(step->cap.has_value(), c.cap.has_value()) << c.what;
    if (c.cap) {
      EXPECT_NEAR(step->cap->kbps, *c.cap, 1e-9) << c.what;
    }
  }
}

// A clip with few bits a pixel takes two passes from the start: a fast
// first pass at x264's defaults writes the statistics, and the second pass
// aims where near-static footage, which x264 overspends on, still fits.
TEST(NextEncode, FewBitsAPixelPlan) {
  const SizeTarget shortFew{kNominal, kKbps, true, true, true};
  const struct {
    const char* what;
    SizeTarget target;
    std::vector<double> shares;
    std::optional<EncodeKind> kind;
    double kbps;
    bool tightRate;
    bool quick;
  } cases[] = {
      {"fast first pass", kFewBitsX264, {}, EncodeKind::FirstPass, kKbps, false, true},
      {"second pass at x264's own rate tolerance, whatever the first's size", kFewBitsX264, {0.95},
       EncodeKind::SecondPass, kKbps * 0.93, false, false},
      {"", kFewBitsX264, {0.3}, EncodeKind::SecondPass, kKbps * 0.93, false, false},
      {"", kFewBitsX264, {1.6}, EncodeKind::SecondPass, kKbps * 0.93, false, false},
      {"the second pass fits", kFewBitsX264, {0.95, 0.97}, std::nullopt, 0, false, false},
      {"under: rescaled to the most that fits, the fast pass at x264's defaults no measure of what the content "
       "needs",
       kFewBitsX264, {0.95, 0.86}, EncodeKind::SecondPass, whole(kKbps * 0.93 * 0.98 / 0.86), false, false},
      {"the third encode is the last", kFewBitsX264, {0.95, 0.86, 0.87}, std::nullopt, 0, false, false},
      {"over: rescaled", kFewBitsX264, {0.95, 1.04}, EncodeKind::SecondPass, whole(kKbps * 0.93 * 0.93 / 1.04),
       false, false},
      {"three encodes at most", kFewBitsX264, {0.95, 1.04, 1.01}, std::nullopt, 0, false, false},
      {"a short clip's fast first pass", shortFew, {}, EncodeKind::FirstPass, kKbps * 0.97, true, true},
      {"a short clip's second pass aims as a long one's", shortFew, {0.95}, EncodeKind::SecondPass, kKbps * 0.93,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << " " << ::testing::PrintToString(c.shares));
    const std::optional<EncodeStep> step = nextEncode(c.target, history(c.target, c.shares));
    ASSERT_EQ(step.has_value(), c.kind.has_value());
    if (step) {
      EXPECT_EQ(step->kind, *c.kind);
      EXPECT_NEAR(step->kbps, c.kbps, 1e-9);
      EXPECT_EQ(step->tightRate, c.tightRate);
      EXPECT_EQ(step->quick, c.quick);
      EXPECT_FALSE(step->cap.has_value());
    }
  }
}

// A clip of a few seconds: a fast first pass writes the statistics, and the
// second pass is the first encode that may be kept, whatever size the first had.
TEST(NextEncode, ShortClipPlan) {
  const struct {
    std::vector<double> shares;
    std::optional<EncodeKind> kind;
    double kbps;
    bool quick;
  } cases[] = {
      {{}, EncodeKind::FirstPass, kKbps * 0.97, true},
      {{0.95}, EncodeKind::SecondPass, kKbps * 0.98, false},  // within the goal, yet statistics only
      {{1.6}, EncodeKind::SecondPass, kKbps * 0.98, false},
      {{0.3}, EncodeKind::SecondPass, kKbps * 0.98, false},
      {{0.95, 0.94}, std::nullopt, 0, false},
      {{1.6, 1.02}, EncodeKind::SecondPass, whole(kKbps * 0.98 * 0.93 / 1.02), false},
      {{0.3, 0.4}, std::nullopt, 0, false},  // the content does not need the bits
      {{1.6, 1.02, 1.01}, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    const std::optional<EncodeStep> step = nextEncode(kShortX264, history(kShortX264, c.shares));
    ASSERT_EQ(step.has_value(), c.kind.has_value()) << ::testing::PrintToString(c.shares);
    if (step) {
      EXPECT_EQ(step->kind, *c.kind) << ::testing::PrintToString(c.shares);
      EXPECT_NEAR(step->kbps, c.kbps, 1e-9) << ::testing::PrintToString(c.shares);
      EXPECT_TRUE(step->tightRate);
      EXPECT_EQ(step->quick, c.quick) << ::testing::PrintToString(c.shares);
    }
  }
}

TEST(NextEncode, RescalePlanWithoutTwoPass) {
  const struct {
    std::vector<double> shares;
    bool more;
    double kbps;
  } cases[] = {
      {{}, true, kKbps},
      {{0.95}, false, 0},
      {{2.4}, true, kKbps * 0.96 / 2.4},
      {{2.4, 1.075}, true, kKbps * 0.96 / 2.4 * 0.93 / 1.075},
      {{2.4, 1.075, 0.985}, false, 0},
      {{0.5}, true, kKbps * 0.96 / 0.5},
      {{0.5, 0.55}, false, 0},                  // twice under, the second time with more bits
      {{1.2, 0.5}, true, kKbps * 0.96 / 1.2 * 0.93 / 0.5},
      {{0.01}, true, kKbps * 4},                // the rescale factor is bounded
      {{100}, true, kKbps / 16},
  };
  for (const auto& c : cases) {
    const std::optional<EncodeStep> step = nextEncode(kVideoToolbox, history(kVideoToolbox, c.shares));
    ASSERT_EQ(step.has_value(), c.more) << ::testing::PrintToString(c.shares);
    if (step) {
      EXPECT_EQ(step->kind, EncodeKind::Single);
      EXPECT_NEAR(step->kbps, c.kbps, 1e-9) << ::testing::PrintToString(c.shares);
    }
  }
}

// Later encodes aim at a share of the nominal size with the container's
// overhead, as the latest first pass measured it, set aside.
TEST(NextEncode, AimsSetTheMeasuredOverheadAside) {
  // Outcomes as (share of the nominal size, overhead in bytes; negative: not measured).
  struct Done {
    double share;
    double overhead;
  };
  const struct {
    const char* what;
    SizeTarget target;
    std::vector<Done> done;
    EncodeKind kind;
    double kbps;
  } cases[] = {
      {"second pass after an encode over", kX264, {{1.2, 50'000}}, EncodeKind::SecondPass,
       whole(kKbps * (0.96 * kNominal - 50'000) / kNominal)},
      {"second pass after an encode under", kX264, {{0.7, 50'000}}, EncodeKind::SecondPass,
       whole(kKbps * (0.93 * kNominal - 50'000) / kNominal)},
      {"second pass after a fast first pass of few bits a pixel", kFewBitsX264, {{0.7, 60'000}},
       EncodeKind::SecondPass, whole(kKbps * (0.93 * kNominal - 60'000) / kNominal)},
      {"second pass of a short clip", kShortX264, {{0.9, 100'000}}, EncodeKind::SecondPass,
       whole(kKbps * (0.98 * kNominal - 100'000) / kNominal)},
      {"a rescale scales the stream alone", kX264, {{1.2, 50'000}, {1.04, -1}}, EncodeKind::SecondPass,
       whole(whole(kKbps * (0.96 * kNominal - 50'000) / kNominal) * (0.93 * kNominal - 50'000) /
             (1.04 * kNominal - 50'000))},
      {"an odd overhead: whole kbit/s, rounded down", kX264, {{1.2, 51'234}}, EncodeKind::SecondPass,
       whole(kKbps * (0.96 * kNominal - 51'234) / kNominal)},
      {"an overhead beyond the aim: x264's least", kX264, {{1.2, 960'000}}, EncodeKind::SecondPass, kLeastKbps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EncodeOutcome> done;
    for (const Done& d : c.done) {
      const std::optional<EncodeStep> step = nextEncode(c.target, done);
      ASSERT_TRUE(step.has_value());
      const double bytes = d.share * c.target.nominalBytes;
      done.push_back({*step, bytes, d.overhead >= 0 ? std::optional(bytes - d.overhead) : std::nullopt});
    }
    const std::optional<EncodeStep> step = nextEncode(c.target, done);
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->kind, c.kind);
    EXPECT_NEAR(step->kbps, c.kbps, 1e-9);
  }
}

// x264 reads a rate in whole kbit/s, which at a few kbit/s is a step of up
// to a tenth of the size: the later encodes of an x264 clip ask for whole
// kbit/s, and the last one is predicted from the second pass before it (its
// stream grows with the rate, the overhead stays).
TEST(NextEncode, LaterX264EncodesRunAtWholeKbits) {
  // A screen recording: 12 kbit/s over 20 s, 4,715 bytes of overhead.
  const SizeTarget screen{30'000, 12, true, false, true};
  constexpr double kOverhead = 4'715;
  const struct {
    const char* what;
    std::vector<double> shares;  // the fast first pass's, then those of the second passes
    std::optional<double> kbps;
  } cases[] = {
      // 12 × (0.93 × 30,000 − 4,715) / 30,000 = 9.27
      {"the second pass", {0.855}, 9},
      {"under: the most whole kbit/s predicted within 0.98 (11.01)", {0.855, 0.830}, 11},
      {"under by more", {0.855, 0.700}, 13},
      {"under, and one kbit/s more is predicted over 0.98 (9.98): none between", {0.855, 0.899}, std::nullopt},
      {"over: predicted within 0.93 (8.06)", {0.855, 1.02}, 8},
      {"far over: at least x264's least", {0.855, 500}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EncodeOutcome> done;
    for (const double share : c.shares) {
      const std::optional<EncodeStep> step = nextEncode(screen, done);
      ASSERT_TRUE(step.has_value());
      const double bytes = share * screen.nominalBytes;
      done.push_back({*step, bytes, step->kind == EncodeKind::FirstPass ? std::optional(bytes - kOverhead) : std::nullopt});
    }
    const std::optional<EncodeStep> step = nextEncode(screen, done);
    ASSERT_EQ(step.has_value(), c.kbps.has_value());
    if (step) {
      EXPECT_EQ(step->kind, EncodeKind::SecondPass);
      EXPECT_DOUBLE_EQ(step->kbps, *c.kbps);
      EXPECT_FALSE(step->tightRate) << "few bits a pixel: x264's own rate tolerance";
    }
  }
}

TEST(MeasuredOverhead, TheLatestEncodeThatMeasuredIt) {
  const EncodeStep any{};
  EXPECT_EQ(measuredOverhead({}), 0);
  EXPECT_EQ(measuredOverhead({{any, 1000, std::nullopt}}), 0);
  EXPECT_EQ(measuredOverhead({{any, 1000, 900.0}}), 100);
  EXPECT_EQ(measuredOverhead({{any, 1000, 900.0}, {any, 2000, 1700.0}, {any, 800, std::nullopt}}), 300);
  EXPECT_EQ(measuredOverhead({{any, 1000, 900.0}, {any, 2000, 2500.0}}), 100) << "a stream larger than its file";
}

TEST(X264StatsStreamBytes, SumsTheBitsOfEveryFrame) {
  const std::string options = "#options: 800x600 fps=8/1 timebase=1/8 bitdepth=8 rc=abr bitrate=12\n";
  const struct {
    const char* what;
    std::string text;
    std::optional<double> bytes;
  } cases[] = {
      {"one frame", options + "in:0 out:0 type:I dur:2 cpbdur:2 q:55.47 aq:42.37 tex:22759 mv:4151 misc:122 imb:1900 "
                              "pmb:0 smb:0 d:- ref:;\n",
       (22759 + 4151 + 122) / 8.0},
      {"two frames, no line end at the end",
       options + "in:0 out:0 type:I tex:800 mv:0 misc:80 imb:1\nin:1 out:2 type:b tex:0 mv:8 misc:32 imb:0",
       (800 + 80 + 8 + 32) / 8.0},
      {"no frame", options, std::nullopt},
      {"nothing", "", std::nullopt},
      {"a frame without its bits", options + "in:0 out:0 type:I tex:800 misc:80\n", std::nullopt},
      {"a count that is no number", options + "in:0 out:0 type:I tex:x mv:0 misc:80\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x264StatsStreamBytes(c.text), c.bytes) << c.what;
  }
}

TEST(ChosenEncode, LargestWithinTheNominalSize) {
  const struct {
    std::vector<double> shares;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{0.97}, 0},
      {{2.41, 0.99}, 1},
      {{0.5, 0.6}, 1},
      {{1.2, 0.8, 0.95}, 2},
      {{1.2, 0.95, 1.0001}, 1},
      {{1.0}, 0},
      {{1.2, 1.1, 1.05}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<EncodeOutcome> done;
    for (const double share : c.shares) {
      done.push_back({EncodeStep{}, share * kNominal});
    }
    EXPECT_EQ(chosenEncode(kX264, done), c.chosen) << ::testing::PrintToString(c.shares);
  }
}

TEST(ChosenEncode, AFastFirstPassIsNeverKept) {
  const struct {
    std::vector<double> shares;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{0.95, 0.93}, 1},
      {{0.99, 0.80}, 1},
      {{0.95, 1.02}, std::nullopt},
      {{0.95, 1.02, 0.97}, 2},
  };
  for (const auto& c : cases) {
    const std::vector<EncodeOutcome> done = history(kShortX264, c.shares);
    EXPECT_FALSE(isCandidate(done.front().step));
    EXPECT_EQ(chosenEncode(kShortX264, done), c.chosen) << ::testing::PrintToString(c.shares);
  }
}

ClipShape shape(double asked, std::optional<double> available = std::nullopt,
                std::optional<double> rate = std::nullopt, int width = 0, int height = 0, bool mayShrink = true) {
  ClipShape result;
  result.askedSeconds = asked;
  result.availableSeconds = available;
  result.frameRate = rate;
  result.width = width;
  result.height = height;
  result.mayShrink = mayShrink;
  return result;
}

TEST(X264StatsShape, PictureFrameRateAndFrames) {
  const std::string options = "#options: 800x600 fps=30000/1001 timebase=1001/30000 bitdepth=8 rc=abr\n";
  const std::string frame = "in:0 out:0 type:I dur:2 cpbdur:2 q:55.47 tex:22759 mv:4151 misc:122 imb:1900\n";
  const struct {
    const char* what;
    std::string text;
    std::optional<StatsShape> shape;
  } cases[] = {
      {"two frames", options + frame + frame, StatsShape{800, 600, 30000.0 / 1001, 2}},
      {"no line end at the end", options + frame + frame.substr(0, frame.size() - 1),
       StatsShape{800, 600, 30000.0 / 1001, 2}},
      {"a whole frame rate", "#options: 64x48 fps=8/1 timebase=1/8\n" + frame, StatsShape{64, 48, 8, 1}},
      {"no frame", options, std::nullopt},
      {"no options line", frame, std::nullopt},
      {"nothing", "", std::nullopt},
      {"no picture size", "#options: fps=8/1\n" + frame, std::nullopt},
      {"a picture of no width", "#options: 0x600 fps=8/1\n" + frame, std::nullopt},
      {"no frame rate", "#options: 800x600 timebase=1/8\n" + frame, std::nullopt},
      {"a frame rate over nothing", "#options: 800x600 fps=8/0\n" + frame, std::nullopt},
      {"a frame rate that is no fraction", "#options: 800x600 fps=8\n" + frame, std::nullopt},
      {"a size too large to read", "#options: 99999999999x600 fps=8/1\n" + frame, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<StatsShape> shape = x264StatsShape(c.text);
    ASSERT_EQ(shape.has_value(), c.shape.has_value());
    if (shape) {
      EXPECT_EQ(shape->width, c.shape->width);
      EXPECT_EQ(shape->height, c.shape->height);
      EXPECT_DOUBLE_EQ(shape->frameRate, c.shape->frameRate);
      EXPECT_EQ(shape->frames, c.shape->frames);
    }
  }
}

// The statistics of a short clip's fast first pass stand for the probe it
// did not run: the picture as encoded, and what the input held when it ends
// before the clip (its frames and the time of one more).
TEST(ShapeFromStats, ThePictureAsEncodedAndWhatTheInputHeld) {
  const struct {
    const char* what;
    ClipShape before;
    StatsShape stats;
    std::optional<double> available;
  } cases[] = {
      {"the input holds the clip", shape(1.199), {1080, 1920, 30000.0 / 1001, 36}, 37 * 1001 / 30000.0},
      {"the input ends at 2 s of 4", shape(4), {640, 480, 30, 60}, 61 / 30.0},
      {"a shorter length already known stands", shape(4, 1.5), {640, 480, 30, 60}, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClipShape after = shapeFromStats(c.before, c.stats);
    EXPECT_EQ(after.askedSeconds, c.before.askedSeconds);
    EXPECT_EQ(after.frameRate, c.stats.frameRate);
    EXPECT_EQ(after.width, c.stats.width);
    EXPECT_EQ(after.height, c.stats.height);
    EXPECT_FALSE(after.mayShrink);
    ASSERT_TRUE(after.availableSeconds.has_value());
    EXPECT_NEAR(*after.availableSeconds, *c.available, 1e-12);
  }
  // 2 s of a 4 s clip held: the whole size is spent over the 2 s.
  const SizeTarget target = plannedTarget(100, shapeFromStats(shape(4), {640, 480, 30, 60}), true);
  EXPECT_NEAR(target.requestedKbps, 100 * 4 / (61 / 30.0), 1e-9);
  EXPECT_DOUBLE_EQ(target.nominalBytes, 100 * 1000 * 4 / 8.0);
}

// A clip the input's end cuts short keeps the nominal size of the request
// and spends it over the clip as it will be made.
TEST(PlannedTarget, TheBudgetGoesToTheClipThatExists) {
  const struct {
    const char* what;
    ClipShape shape;
    double kbps;
    bool shortClip;
  } cases[] = {
      {"length unknown", shape(15, std::nullopt), 546, false},
      {"the input holds more", shape(15, 40), 546, false},
      {"the input holds exactly the clip", shape(15, 15), 546, false},
      {"5 s of 15 s asked", shape(15, 5), 546 * 3, false},
      {"4 s of 15 s asked: a short clip", shape(15, 4), 546 * 15.0 / 4, true},
      {"nothing from the cut on: left as asked", shape(15, 0), 546, false},
      {"a cut past the end: left as asked", shape(15, -3), 546, false},
  };
  for (const auto& c : cases) {
    const SizeTarget target = plannedTarget(546, c.shape, true);
    EXPECT_DOUBLE_EQ(target.nominalBytes, 546 * 1000 * 15 / 8.0) << c.what;
    EXPECT_DOUBLE_EQ(target.requestedKbps, c.kbps) << c.what;
    EXPECT_EQ(target.shortClip, c.shortClip) << c.what;
    EXPECT_TRUE(target.twoPass) << c.what;
  }
  const std::optional<EncodeStep> first = nextEncode(plannedTarget(546, shape(15, 5), true), {});
  ASSERT_TRUE(first.has_value());
  EXPECT_DOUBLE_EQ(first->kbps, 546 * 3 * kFirstEncodeShare);
  ASSERT_TRUE(first->cap.has_value());
  EXPECT_DOUBLE_EQ(first->cap->kbps, 546 * 3 * kCapShare) << "capped at the rate of the clip that exists";
  EXPECT_DOUBLE_EQ(first->cap->bufferKbit, 546 * 15.0) << "with a buffer of the whole nominal size";
}

// Bits a pixel count only where the frame rate and a picture no filter
// shrinks are known; they are those of the rate the clip that exists gets.
TEST(PlannedTarget, FewBitsAPixelWhereThePictureIsKnown) {
  const struct {
    const char* what;
    double kbps;
    ClipShape shape;
    bool few;
  } cases[] = {
      {"a screen at 24 kbit/s: 0.003", 24, shape(20, std::nullopt, 10, 1024, 768, false), true},
      {"the same at 100 kbit/s: 0.0127", 100, shape(20, std::nullopt, 10, 1024, 768, false), false},
      {"just under 0.01", 0.999, shape(20, std::nullopt, 10, 100, 100, false), true},
      {"0.01 itself", 1, shape(20, std::nullopt, 10, 100, 100, false), false},
      {"a filter may shrink the picture", 24, shape(20, std::nullopt, 10, 1024, 768, true), false},
      {"frame rate unknown", 24, shape(20, std::nullopt, std::nullopt, 1024, 768, false), false},
      {"picture size unknown", 24, shape(20, std::nullopt, 10, 0, 0, false), false},
      {"a third of the clip exists: three times the rate", 30, shape(15, 5, 10, 1024, 768, false), false},
      {"", 24, shape(15, 5, 10, 1024, 768, false), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plannedTarget(c.kbps, c.shape, true).fewBitsPerPixel, c.few) << c.what;
  }
}

// The smallest clip libx264 can make: fixed bytes plus bytes a frame that
// grow with the picture, never below one kbit a second.
TEST(SmallestX264Bytes, FixedPartFramesAndPicture) {
  const struct {
    const char* what;
    ClipShape shape;
    double bytes;
  } cases[] = {
      {"frame rate unknown: the fixed part", shape(5), 1200},
      {"frame rate unknown, a long clip: x264's least bitrate", shape(3600), 3600 * 125},
      {"30 fps, picture may shrink", shape(10, std::nullopt, 30, 1280, 720, true), 1200 + 300 * 18},
      {"30 fps at 1280x720", shape(10, std::nullopt, 30, 1280, 720, false), 1200 + 300 * (18 + 0.0065 * 3600)},
      {"a picture that is no whole number of macroblocks", shape(1, std::nullopt, 1, 17, 17, false),
       1200 + 1 * (18 + 0.0065 * 4)},
      {"the frames of the clip that exists", shape(15, 5, 30, 0, 0, false), 1200 + 150 * 18},
      {"1 fps, ten hours: x264's least bitrate", shape(36'000, std::nullopt, 1, 64, 64, false), 36'000 * 125},
      {"29.97 fps: frames rounded up", shape(1, std::nullopt, 30000.0 / 1001, 0, 0, true), 1200 + 30 * 18},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(smallestX264Bytes(c.shape), c.bytes, 1e-6) << c.what;
  }
}

TEST(NextEncode, NoEncodeBelowOneKbitASecond) {
  const SizeTarget tiny{100, 1, true};
  const std::optional<EncodeStep> first = nextEncode(tiny, {});
  ASSERT_TRUE(first.has_value());
  EXPECT_DOUBLE_EQ(first->kbps, kLeastKbps);
  const std::optional<EncodeStep> second = nextEncode(tiny, {{*first, 400}});
  ASSERT_TRUE(second.has_value());
  EXPECT_DOUBLE_EQ(second->kbps, kLeastKbps);
  const std::optional<EncodeStep> third = nextEncode(tiny, {{*first, 400}, {*second, 300}});
  ASSERT_TRUE(third.has_value());
  EXPECT_DOUBLE_EQ(third->kbps, kLeastKbps) << "a rescale goes no lower either";
}

TEST(EncodeLabel, PassesThenAttempts) {
  EXPECT_EQ(encodeLabel(EncodeKind::FirstPass, 0), "pass 1/3");
  EXPECT_EQ(encodeLabel(EncodeKind::SecondPass, 1), "pass 2/3");
  EXPECT_EQ(encodeLabel(EncodeKind::SecondPass, 2), "attempt 3/3");
  EXPECT_EQ(encodeLabel(EncodeKind::Single, 0), "attempt 1/3");
  EXPECT_EQ(encodeLabel(EncodeKind::Single, 2), "attempt 3/3");
}

}  // namespace
}  // namespace virove
