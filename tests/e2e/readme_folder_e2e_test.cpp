// The README's section for a camera's folder, run as it stands: its shell
// block makes a sample folder with Debian's ffmpeg and runs virove on it.
// `virove` is the built one with the tools of this machine, as the README says
// another build is run.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/media_check.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace virove {
namespace {

using testing::TempDir;

// The first ```sh block after the heading that starts with `heading`.
std::string shellBlockAfter(const std::string& readme, const std::string& heading) {
  std::istringstream in(readme);
  std::string line;
  std::string block;
  enum { Looking, Found, Inside } state = Looking;
  while (std::getline(in, line)) {
    if (state == Looking && line.rfind(heading, 0) == 0) {
      state = Found;
    } else if (state == Found && line == "```sh") {
      state = Inside;
    } else if (state == Inside) {
      if (line == "```") {
        return block;
      }
      block += line + "\n";
    }
  }
  return "";
}

void writeExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST(ReadmeFolderE2E, TheDashcamSectionRunsAsItStands) {
  const std::string block =
      shellBlockAfter(testing::readFile(std::string(VIROVE_SOURCE_DIR) + "/README.md"), "### A camera's folder");
  ASSERT_NE(block.find("virove -input dashcam"), std::string::npos) << block;
  TempDir dir;
  const std::string bin = dir.file("bin");
  ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
  writeExecutable(bin + "/virove", std::string("#!/bin/sh\nexec '") + testing::kViroveBin +
                                       "' -bin-ffprobe /usr/bin/ffprobe -bin-ffmpeg '" + testing::kAdapter +
                                       "' \"$@\"\n");
  const std::string work = dir.file("work");
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  std::ofstream(dir.file("section.sh")) << "set -e\n" << block;
  const auto run = testing::runProgram({"/bin/bash", "-c", "cd \"$1\" && exec /bin/bash \"$2\"", "bash", work,
                                        dir.file("section.sh")},
                                       {{"PATH", bin + ":/usr/bin:/bin"}, {"VIROVE_REAL_FFMPEG", "/usr/bin/ffmpeg"}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  // detect-time: a line per recording, in time order, first on standard output.
  const std::string listing =
      "{\"file\":\"dashcam/REC_20191005_043000.mp4\",\"creation_time\":1570249800,\"duration\":20.0}\n"
      "{\"file\":\"dashcam/REC_20191005_043020.mp4\",\"creation_time\":1570249820,\"duration\":20.0}\n"
      "{\"file\":\"dashcam/REC_20191005_043045.mp4\",\"creation_time\":1570249845,\"duration\":20.0}\n";
  EXPECT_EQ(run.out.substr(0, listing.size()), listing);
  // The incident: 5 + 20 + 5 seconds at 30 fps, within 2 MB; the gap logged.
  const testing::MediaInfo incident = testing::probeMedia(work + "/incident.mp4");
  EXPECT_NEAR(incident.duration, 30, 1.0 / 30 + 1e-3);
  EXPECT_NEAR(testing::frameCount(work + "/incident.mp4"), 900, 1);
  EXPECT_GT(incident.size, 0);
  EXPECT_LE(incident.size, 2 * 1'024'000);
  EXPECT_NE(run.err.find("gap of 5.000000 s between recordings dashcam/REC_20191005_043020.mp4"), std::string::npos)
      << run.err;
  // The moment: one still of the second recording.
  const testing::MediaInfo moment = testing::probeMedia(work + "/moment.png");
  EXPECT_EQ(moment.width, 320);
  EXPECT_EQ(moment.height, 180);
}

}  // namespace
}  // namespace virove
