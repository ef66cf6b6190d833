// Benchmark, run by hand: how long naming the clips of a large batch list
// takes, and how long a folder run over such a list takes when every clip is
// already there (the whole cost of resuming: read the list, name each row,
// look for its clip). Prints a table.
//
//   cmake --build build --target batch_folder_bench
//   build/tests/batch_folder_bench build/src/virove
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "batch/clip_name.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row {
  std::string input;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

// Rows of a fleet of cameras: the same file names in many folders, several
// cuts per file.
std::vector<Row> fleetRows(int count) {
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::int64_t from = std::int64_t{i % 7} * 30 * 1'000'000'000;
    rows.push_back({fmt::format("/fleet/cam{:05}/2024-05-{:02} front, day.mp4", i / 7, 1 + i % 28), from,
                    from + std::int64_t{15} * 1'000'000'000});
  }
  return rows;
}

std::string offsetText(std::int64_t nanos) {
  const std::int64_t seconds = nanos / 1'000'000'000;
  return fmt::format("{}:{}.000000", seconds / 60, seconds % 60);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: batch_folder_bench VIROVE\n");
    return 2;
  }
  const std::string virove = argv[1];
  std::printf("| rows | distinct names | naming (ms) | per row (us) | resume run (s) | per row (us) |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (const int count : {1'000, 10'000, 100'000}) {
    const std::vector<Row> rows = fleetRows(count);

    const auto namingStart = Clock::now();
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const Row& row : rows) {
      names.push_back(virove::clipFileName({row.input, row.from, row.to, 8}));
    }
    const double naming = secondsSince(namingStart);
    const std::set<std::string> distinct(names.begin(), names.end());

    virove::testing::TempDir dir;
    const std::string folder = dir.file("clips");
    if (::mkdir(folder.c_str(), 0755) != 0) {
      throw std::runtime_error("mkdir " + folder);
    }
    std::string list;
    for (const Row& row : rows) {
      list += "\"" + row.input + "\"," + offsetText(row.from) + "," + offsetText(row.to) + ",8\n";
    }
    const std::string listPath = dir.write("list.csv", list);
    for (const std::string& name : names) {
      const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        throw std::runtime_error("cannot create " + name);
      }
      ::close(fd);
    }

    const auto runStart = Clock::now();
    const auto run = virove::testing::runProgram({virove, "-batch", "-input", listPath, "-target", folder,
                                                  "-bin-ffprobe", "/nonexistent", "-bin-ffmpeg", "/nonexistent"});
    const double resume = secondsSince(runStart);
    const std::string expected = fmt::format("0 made, {} skipped, 0 failed", count);
    if (run.exitStatus != 0 || run.err.find(expected) == std::string::npos) {
      std::fprintf(stderr, "unexpected run (status %d): %s\n", run.exitStatus,
                   run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0).c_str());
      return 1;
    }
    std::printf("| %d | %zu | %.1f | %.2f | %.2f | %.1f |\n", count, distinct.size(), naming * 1e3,
                naming * 1e6 / count, resume, resume * 1e6 / count);
  }
  return 0;
}
