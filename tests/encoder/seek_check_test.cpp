#include "encoder/seek_check.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/fake_runner.h"

namespace virove {
namespace {

using Fake = testing::FakeCommandRunner;

constexpr const char* kProbe = "/opt/ff/ffprobe";
constexpr const char* kInput = "in.ts";
constexpr Micros kSecond = 1'000'000;

// A packet line of ffprobe's compact listing at `seconds`.
std::string packet(double seconds, bool key) {
  return fmt::format("packet|pts_time={:.6f}|dts_time={:.6f}|flags={}\n", seconds, seconds, key ? "K__" : "___");
}

// A transport stream's landing: the first packet read after a seek to `seconds`, no keyframe.
std::string landing(double seconds) {
  return "format|start_time=0.000000\nstream|index=0\n" + packet(seconds, false);
}

// Packets every half second over [from, to], keyframes at `keys`.
std::string packets(double from, double to, const std::vector<double>& keys) {
  std::string text;
  for (double at = from; at <= to + 1e-9; at += 0.5) {
    bool key = false;
    for (const double k : keys) {
      key = key || std::abs(k - at) < 1e-9;
    }
    text += packet(at, key);
  }
  return text;
}

// One stretch a packet listing reads: from (none: the input's start) to.
struct Stretch {
  std::optional<double> from;
  double to;
};

// Where the keyframe before a cut on an input without an index is looked
// for: near the start one listing from the start to just past the cut,
// further in stretches back from the cut, none listed twice; then the coarse
// seek's landing is checked.
TEST(CheckSeek, ListsThePacketsBeforeTheCutOnce) {
  const struct {
    const char* what;
    double cut;
    double keyframe;
    std::vector<Stretch> listings;
  } cases[] = {
      {"a keyframe just before the cut", 12, 11.5, {{std::nullopt, 12.5}}},
      {"the only keyframe at the start", 12, 0, {{std::nullopt, 12.5}}},
      {"a cut at the reach of one listing", 30, 1, {{std::nullopt, 30.5}}},
      {"a keyframe in the first stretch", 100, 97, {{96, 100.5}}},
      {"a keyframe three stretches back", 100, 85, {{96, 100.5}, {92, 96}, {84, 92}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto micros = [](double seconds) { return static_cast<Micros>(seconds * kSecond); };
    Fake runner;
    runner.then(Fake::exits(0, landing(c.cut + 0.25)));
    for (const Stretch& stretch : c.listings) {
      runner.then(Fake::exits(0, packets(stretch.from.value_or(0), stretch.to, {c.keyframe})));
    }
    // The coarse seek lands on the keyframe (none runs for a keyframe at the start).
    runner.then(Fake::exits(0, "format|start_time=0.000000\nstream|index=0\n" + packet(c.keyframe, true)));
    const SeekCheck check = checkSeek(runner, std::string(kProbe), kInput, formatSeconds(micros(c.cut)), "2.000000");
    EXPECT_TRUE(check.note.empty()) << check.note;
    ASSERT_TRUE(check.rewrite.has_value());
    EXPECT_EQ(check.rewrite->seek, formatSeconds(micros(c.keyframe)));

    const std::size_t coarseProbes = c.keyframe > 0 ? 1 : 0;
    ASSERT_EQ(runner.calls.size(), 1 + c.listings.size() + coarseProbes);
    EXPECT_EQ(runner.calls[0], landingProbeArgs(kProbe, kInput, micros(c.cut)));
    for (std::size_t i = 0; i < c.listings.size(); ++i) {
      const Stretch& stretch = c.listings[i];
      EXPECT_EQ(runner.calls[1 + i],
                packetWindowArgs(kProbe, kInput, stretch.from ? std::optional(micros(*stretch.from)) : std::nullopt,
                                 micros(stretch.to)))
          << "listing " << i;
    }
  }
}

}  // namespace
}  // namespace virove
