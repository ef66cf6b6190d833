/*
 * Points virove runs at fake ffprobe and ffmpeg scripts and reads back how they were called. The
 * constructor puts a temporary directory's path in FAKE_CALLS_DIR, run hands that environment and
 * the tool options to runVirove, and calls turns each file in the directory into one argument
 * vector.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove::testing {

// The fake ffprobe/ffmpeg scripts and the record of how they were called.
class FakeTools {
 public:
  FakeTools() { env["FAKE_CALLS_DIR"] = calls_.path(); }

  std::vector<std::string> options() const { return {"-bin-ffprobe", ffprobe(), "-bin-ffmpeg", ffmpeg()}; }
  static std::string ffprobe() { return fakePath("fake-ffprobe"); }
  static std::string ffmpeg() { return fakePath("fake-ffmpeg"); }

  // Every recorded call's argument vector, in call order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(calls_.path())) {
      files.push_back(entry.path().string());
    }
    // Directory iteration has no set order, so the call order rests on file names that sort in it.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::string>> out;
    for (const std::string& file : files) {
      out.push_back(splitNulTerminated(readFile(file)));
    }
    return out;
  }

  // The calls made to the fake ffmpeg.
  std::vector<std::vector<std::string>> ffmpegCalls() const {
    std::vector<std::vector<std::string>> out;
    for (auto& call : calls()) {
      // The first recorded argument has to be the script's path exactly as ffmpeg() builds it.
      if (!call.empty() && call[0] == ffmpeg()) {
        out.push_back(call);
      }
    }
    return out;
  }

  ProgramRun run(std::vector<std::string> args) const {
    const auto tools = options();
    args.insert(args.begin(), tools.begin(), tools.end());
    return runVirove(args, env);
  }

  std::map<std::string, std::string> env;

 private:
  TempDir calls_;
};

}  // namespace virove::testing
