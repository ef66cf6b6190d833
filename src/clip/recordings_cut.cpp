#include "clip/recordings_cut.h"

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "clip/capture.h"
#include "clip/clock_cut.h"
#include "clip/joined_clip.h"
#include "clip/request_faults.h"
#include "clip/transcode.h"
#include "recordings/cut_plan.h"
#include "recordings/recording_list.h"
#include "support/files.h"
#include "support/logger.h"

namespace virove::inline clip {
namespace {

bool namesFolder(const std::string& path) {
  const Expected<FileStatus> status = fileStatus(path);
  return status && status->folder;
}

// A folder cut by the clock (a cut point a date and time). A folder cut by
// offsets fails as any input without a video does, at its first probe.
bool cutsFolder(const ClipJob& job) {
  const Expected<bool> byClock = cutsByClock(job);
  return (!byClock || *byClock) && namesFolder(job.inputFile);
}

Error folderRefusal(std::string message) { return Error{std::move(message)}.because(kForcedStartOnFolder); }

// The instant a cut point stands for (the earlier of a repeated hour).
Expected<TimeValue> pointInTime(const std::string& text) {
  const TimeValue earliest = TimeValue::fromUnix(std::numeric_limits<std::int64_t>::min(), 0, Zone::utc());
  const TimeValue latest = TimeValue::fromUnix(std::numeric_limits<std::int64_t>::max(), 0, Zone::utc());
  return cutInstant(text, earliest, latest);
}

TimeValue oneMicrosecondAfter(const TimeValue& at) {
  const std::int32_t nanos = at.nanoseconds() + 1000;
  if (nanos < 1'000'000'000) {
    return TimeValue::fromUnix(at.unixSeconds(), nanos, at.zone());
  }
  return TimeValue::fromUnix(at.plusSeconds(1).unixSeconds(), nanos - 1'000'000'000, at.zone());
}

// Cuts the folder `job.inputFile` by the clock: one recording's clip or
// still, or a joined clip.
MaybeError cutRecordings(const MediaTools& tools, const ClipJob& job, bool still) {
  const std::string& folder = job.inputFile;
  if (const Expected<bool> byClock = cutsByClock(job); !byClock) {
    return byClock.error();
  }
  if (job.config.forcesStart()) {
    return folderRefusal(fmt::format(
        "{} is a folder of recordings, each with its own time: -force-start-timestamp sets the clock of one video",
        folder));
  }
  if (!still) {
    if (std::optional<std::string> fault = clockRangeFault(job.cutFrom.text(), job.cutTo.text())) {
      return Error{std::move(*fault)}.because(kBadClockCut);
    }
  }
  const Expected<TimeValue> from = pointInTime(job.cutFrom.text());
  if (!from) {
    return from.error();
  }
  // A still is the frame at its time: the stretch of one microsecond there.
  const Expected<TimeValue> to = still ? Expected<TimeValue>(oneMicrosecondAfter(*from)) : pointInTime(job.cutTo.text());
  if (!to) {
    return to.error();
  }
  const Expected<std::vector<Recording>> recordings = listRecordings(systemFileSystem(), folder);
  if (!recordings) {
    return recordings.error();
  }
  const Expected<CutPlan> plan = planCut(tools, *recordings, *from, *to);
  if (!plan) {
    return plan.error();
  }
  for (const std::string& note : planNotes(*plan)) {
    logInfo("{}", note);
  }
  if (plan->pieces.size() == 1) {
    // What a user would have typed for this recording.
    const PlannedPiece& piece = plan->pieces.front();
    ClipJob one = job;
    one.inputFile = piece.recording.path;
    one.cutFrom = CutOffset(offsetText(piece.fromMicros));
    one.cutTo = still ? one.cutFrom : CutOffset(offsetText(piece.toMicros));
    if (piece.span.source == TimeSource::Name) {
      one.config.ForeceStartTimestamp = TimeValue::fromUnix(piece.span.clockStart(), 0, Zone::local());
    }
    logInfo("{} {} lies in {}: cut at {}{}{}", still ? "the still at" : "the range from", job.cutFrom.text(),
            piece.recording.path, one.cutFrom.text(), still ? "" : " to ", still ? "" : one.cutTo.text());
    return still ? screenshot(tools, one) : process2(tools, one);
  }
  std::vector<ClipPiece> pieces;
  for (const PlannedPiece& piece : plan->pieces) {
    pieces.push_back({piece.recording.path, TimeValue::fromUnix(piece.span.clockStart(), 0, Zone::local()),
                      piece.fromMicros, piece.toMicros});
    logInfo("piece {}: {} from {} to {}", pieces.size(), piece.recording.path, offsetText(piece.fromMicros),
            offsetText(piece.toMicros));
  }
  return makeJoinedClip(tools, job, pieces);
}

}  // namespace

MaybeError makeClip(const MediaTools& tools, const ClipJob& job) {
  return cutsFolder(job) ? cutRecordings(tools, job, false) : process2(tools, job);
}

MaybeError takeStill(const MediaTools& tools, const ClipJob& job) {
  return cutsFolder(job) ? cutRecordings(tools, job, true) : screenshot(tools, job);
}

}  // namespace virove::inline clip
