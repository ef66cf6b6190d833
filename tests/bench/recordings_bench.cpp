// Benchmark, run by hand: virove's own time for a cut across a camera's
// folder of one-minute recordings named by time, without the ffprobe runs
// (an in-process runner answers each span query at once), for 1,000 and
// 10,000 recordings: reading the folder, and planning cuts (the search and
// the walk). Then the same plans with Debian's ffprobe on hard links of one
// generated minute, for the whole time. Prints a table.
//
//   cmake --build build --target recordings_bench
//   build/tests/recordings_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "recordings/cut_plan.h"
#include "recordings/recording_list.h"
#include "support/console.h"
#include "support/logger.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace virove;

constexpr std::int64_t kFolderStart = 1570284000;  // 2019-10-05 14:00:00 UTC

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string recordingName(std::int64_t minute) {
  const std::string when = TimeValue::fromUnix(kFolderStart + minute * 60, 0, Zone::utc()).rfc3339Seconds();
  return fmt::format("REC_{}{}{}_{}{}{}_F.MP4", when.substr(0, 4), when.substr(5, 2), when.substr(8, 2),
                     when.substr(11, 2), when.substr(14, 2), when.substr(17, 2));
}

// Answers the span query at once: a minute long, no creation time (the time
// comes from the name, as for the real files below).
class InstantProbe final : public CommandRunner {
 public:
  using CommandRunner::run;
  Expected<std::string> run(const std::vector<std::string>& /*args*/, const OutputObserver& /*onStderr*/) override {
    return std::string(R"({"streams":[{"tags":{"language":"und"}}],"format":{"duration":"60.000000","tags":{}}})");
  }
};

// The cuts: a minute in each tenth of the folder, and one across three.
struct Cuts {
  std::size_t plans = 0;
  std::size_t probes = 0;
  std::size_t maxProbes = 0;
};

Cuts planCuts(const MediaTools& tools, const std::vector<Recording>& recordings) {
  const auto count = static_cast<std::int64_t>(recordings.size());
  Cuts cuts;
  for (std::int64_t tenth = 0; tenth < 10; ++tenth) {
    const std::int64_t at = (count * tenth / 10) * 60 + 30;
    for (const std::int64_t length : {20, 150}) {
      const TimeValue from = TimeValue::fromUnix(kFolderStart + at, 0, Zone::utc());
      const TimeValue to = TimeValue::fromUnix(kFolderStart + std::min(at + length, count * 60), 0, Zone::utc());
      const Expected<CutPlan> plan = planCut(tools, recordings, from, to);
      if (!plan) {
        throw std::runtime_error(plan.error().message);
      }
      ++cuts.plans;
      cuts.probes += plan->probes;
      cuts.maxProbes = std::max(cuts.maxProbes, plan->probes);
    }
  }
  return cuts;
}

}  // namespace

int main() {
  ::setenv("TZ", "UTC", 1);
  setLogThreshold(LogLevel::Warning);  // no line per ffprobe run
  Console& console = sharedConsole();
  virove::testing::TempDir work;
  const std::string minute = work.file("minute.mp4");
  virove::testing::makeVideo(minute, 60, {}, "color=c=black:size=16x16:rate=1");
  std::printf("| recordings | read folder (ms) | plans | probes per plan (max) | own time per plan (ms) | "
              "with ffprobe per plan (s) |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (const std::int64_t count : {1'000, 10'000}) {
    virove::testing::TempDir folder;
    for (std::int64_t i = 0; i < count; ++i) {
      if (::link(minute.c_str(), folder.file(recordingName(i)).c_str()) != 0) {
        throw std::runtime_error("cannot link " + recordingName(i));
      }
    }
    const auto listStart = Clock::now();
    const Expected<std::vector<Recording>> listed = listRecordings(systemFileSystem(), folder.path());
    const double listing = secondsSince(listStart);
    if (!listed) {
      throw std::runtime_error(listed.error().message);
    }

    InstantProbe instant;
    const MediaTools quick{instant, "ffprobe", "ffmpeg", console};
    const auto planStart = Clock::now();
    const Cuts own = planCuts(quick, *listed);
    const double planning = secondsSince(planStart);

    ProcessRunner processes;
    const MediaTools real{processes, "/usr/bin/ffprobe", "/usr/bin/ffmpeg", console};
    const auto realStart = Clock::now();
    const Cuts whole = planCuts(real, *listed);
    const double withProbe = secondsSince(realStart);
    if (whole.probes != own.probes) {
      throw std::runtime_error("the real files were probed differently");
    }
    std::printf("| %lld | %.1f | %zu | %.1f (%zu) | %.3f | %.2f |\n", static_cast<long long>(count), listing * 1e3,
                own.plans, static_cast<double>(own.probes) / static_cast<double>(own.plans), own.maxProbes,
                planning * 1e3 / static_cast<double>(own.plans), withProbe / static_cast<double>(whole.plans));
  }
  return 0;
}
