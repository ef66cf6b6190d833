/*
 * Finds the ffmpeg program to run and keeps drivers from starting each other without end.
 * findRealFfmpeg resolves a name to a path and compares that file with the running program.
 * markDriverRun covers what this comparison cannot see, such as a wrapper script that calls the
 * driver again, through a marker in the inherited environment.
 */
#include "encoder/real_ffmpeg.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "process/child_process.h"
#include "support/files.h"
#include "support/system_error.h"

namespace virove::inline encoder {

Expected<std::string> findRealFfmpeg() {
  const char* variable = std::getenv(kRealFfmpegVariable);
  const bool fromVariable = variable != nullptr && *variable != '\0';
  const std::string name = fromVariable ? variable : "ffmpeg";
  // Added to the messages below, so that the user sees whether the variable or the default led to
  // the name.
  const std::string origin =
      fromVariable ? std::string(" (from ") + kRealFfmpegVariable + ")"
                   : std::string(" (") + kRealFfmpegVariable + " is not set)";
  const std::optional<std::string> path = lookPath(name);
  if (!path) {
    return Error{"cannot find the real ffmpeg: no \"" + name + "\" in PATH" + origin, ErrorKind::ToolMissing,
                 name};
  }
  const Expected<FileStatus> status = fileStatus(*path);
  if (!status) {
    return Error{"cannot find the real ffmpeg " + *path + origin + ": " + status.error().message,
                 ErrorKind::Io};
  }
  if (status->folder || mayExecute(*path)) {
    return Error{"the real ffmpeg " + *path + origin + " is not an executable file", ErrorKind::ToolMissing,
                 name};
  }
  // The files' statuses are compared, not their paths, so the driver can be recognised under
  // another name. Where /proc/self/exe cannot be read the test is passed over, and the marker
  // remains to stop a loop.
  if (const Expected<FileStatus> self = fileStatus("/proc/self/exe"); self && sameFile(*status, *self)) {
    return Error{"the real ffmpeg " + *path + origin + " is this driver itself; set " + kRealFfmpegVariable +
                     " to the real one",
                 ErrorKind::BadInput};
  }
  return *path;
}

MaybeError markDriverRun() {
  // Must come before the marker is set, and a second call in the same process would find its own
  // marker and refuse.
  if (const char* outer = std::getenv(kDriverMarkerVariable); outer != nullptr && *outer != '\0') {
    const char* variable = std::getenv(kRealFfmpegVariable);
    const std::string realFfmpeg = variable != nullptr && *variable != '\0'
                                       ? std::string("\"") + variable + "\" from " + kRealFfmpegVariable
                                       : std::string("\"ffmpeg\" from PATH");
    return Error{std::string("refusing to run under another virove-ffmpeg (process ") + outer +
                     "): the real ffmpeg it runs (" + realFfmpeg + ") leads back to the driver; set " +
                     kRealFfmpegVariable + " to the real ffmpeg",
                 ErrorKind::BadInput};
  }
  // The final 1 overwrites a marker that is present but empty, which the test above lets through.
  if (::setenv(kDriverMarkerVariable, std::to_string(::getpid()).c_str(), 1) != 0) {
    return Error{std::string("cannot set ") + kDriverMarkerVariable + ": " + describeErrno(errno),
                 ErrorKind::Io};
  }
  return std::nullopt;
}

}  // namespace virove::inline encoder
