#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clip/clip_offset.h"
#include "config/config.h"
#include "progress/terminal_lines.h"
#include "support/host.h"

namespace virove::inline clip {

// Everything one clip or still is made from. The entry builds it once from
// the options (batch mode fills in each row's input, offsets, size and row
// number) and hands it down: nothing below the entry reads the options.
struct ClipJob {
  // The input video; in batch mode, until a row fills it in, the list.
  std::string inputFile;
  std::string outputFile;
  // The name the result line shows, when the clip is written under another
  // one first (a folder batch's partial name); empty: outputFile.
  std::string shownOutput;
  // The offsets, read once where the job is made; a still's cutTo is its
  // cutFrom.
  CutOffset cutFrom;
  CutOffset cutTo;
  // The requested clip size in megabytes (clips only).
  double targetSize = 0;
  // Whether the clock is drawn, and the zone (hours east of UTC) the
  // recording time is read in.
  bool printTimestamp = true;
  std::int64_t metadataTimezone = 10;
  // The forced clock start and the crop.
  Config config;
  // The host flavour: the font file and the host line.
  HostFlavour flavour = kBuildHost;
  // The batch row the clip belongs to, for the progress and result lines.
  std::optional<BatchRow> row;
};

}  // namespace virove::inline clip
