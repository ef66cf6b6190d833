#include "encoder/seek_check.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/fake_file_system.h"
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

// Sets (or, for nullptr, unsets) an environment variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What the ffprobe lookup sees of a file is asked of the file system: here
// the fake's files, which exist nowhere else.
TEST(FindRealFfprobe, TheVariableThenBesideFfmpegThenPath) {
  testing::FakeFileSystem fs;
  fs.addFolder("/opt/ff");
  fs.addFile("/opt/ff/ffmpeg", "", 0755);
  fs.addFile("/opt/ff/ffprobe", "", 0755);
  fs.addFolder("/tools/folder");
  fs.addFile("/tools/probe", "", 0755);
  fs.addFile("/tools/plain", "", 0644);
  fs.addFolder("/other/ffprobe");
  const ScopedVariable path("PATH", "/nowhere");
  {
    const ScopedVariable unset(kRealFfprobeVariable, nullptr);
    Expected<std::string> found = findRealFfprobe("/opt/ff/ffmpeg", fs);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, "/opt/ff/ffprobe");

    found = findRealFfprobe("/other/ffmpeg", fs);
    ASSERT_FALSE(found.has_value()) << "a folder named ffprobe is no ffprobe";
    EXPECT_EQ(found.error().message,
              "no ffprobe beside /other/ffmpeg or in PATH (VIROVE_REAL_FFPROBE names one)");
    EXPECT_EQ(found.error().kind, ErrorKind::ToolMissing);
  }
  {
    const ScopedVariable named(kRealFfprobeVariable, "/tools/probe");
    const Expected<std::string> found = findRealFfprobe("/opt/ff/ffmpeg", fs);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, "/tools/probe");
  }
  for (const char* unusable : {"/tools/folder", "/tools/plain", "/tools/missing"}) {
    const ScopedVariable named(kRealFfprobeVariable, unusable);
    const Expected<std::string> found = findRealFfprobe("/opt/ff/ffmpeg", fs);
    ASSERT_FALSE(found.has_value()) << unusable;
    EXPECT_EQ(found.error().message,
              std::string("no ffprobe at ") + unusable + " (from VIROVE_REAL_FFPROBE)");
    EXPECT_EQ(found.error().tool, unusable);
  }
}

}  // namespace
}  // namespace virove
