#include "support/system_error.h"

#include <cerrno>
#include <string_view>

#include "port/port.h"
#include "support/ascii.h"

namespace virove::inline support {
namespace {

struct ErrnoText {
  int number;
  std::string_view text;
};

// The errors this program can meet when it opens, reads, spawns, polls and
// waits, in the words of the GNU C library, so that every host reports them
// alike (macOS says "Device not configured" for ENXIO, "Illegal byte
// sequence" for EILSEQ, ...). Others come from the host's library.
constexpr ErrnoText kErrnoTexts[] = {
    {EPERM, "operation not permitted"},
    {ENOENT, "no such file or directory"},
    {ESRCH, "no such process"},
    {EINTR, "interrupted system call"},
    {EIO, "input/output error"},
    {ENXIO, "no such device or address"},
    {E2BIG, "argument list too long"},
    {ENOEXEC, "exec format error"},
    {EBADF, "bad file descriptor"},
    {ECHILD, "no child processes"},
    {EAGAIN, "resource temporarily unavailable"},
    {ENOMEM, "cannot allocate memory"},
    {EACCES, "permission denied"},
    {EFAULT, "bad address"},
    {EBUSY, "device or resource busy"},
    {EEXIST, "file exists"},
    {EXDEV, "invalid cross-device link"},
    {ENODEV, "no such device"},
    {ENOTDIR, "not a directory"},
    {EISDIR, "is a directory"},
    {EINVAL, "invalid argument"},
    {ENFILE, "too many open files in system"},
    {EMFILE, "too many open files"},
    {ENOTTY, "inappropriate ioctl for device"},
    {ETXTBSY, "text file busy"},
    {EFBIG, "file too large"},
    {ENOSPC, "no space left on device"},
    {ESPIPE, "illegal seek"},
    {EROFS, "read-only file system"},
    {EMLINK, "too many links"},
    {EPIPE, "broken pipe"},
    {ENAMETOOLONG, "file name too long"},
    {ENOSYS, "function not implemented"},
    {ELOOP, "too many levels of symbolic links"},
    {EOVERFLOW, "value too large for defined data type"},
    {EILSEQ, "invalid or incomplete multibyte or wide character"},
    {ENOTSUP, "operation not supported"},
    {ETIMEDOUT, "connection timed out"},
    {ESTALE, "stale file handle"},
    {EDQUOT, "disk quota exceeded"},
};

}  // namespace

std::string describeErrno(int errnum) {
  for (const ErrnoText& entry : kErrnoTexts) {
    if (entry.number == errnum) {
      return std::string(entry.text);
    }
  }
  const std::string text = port::libraryErrnoText(errnum);
  return !text.empty() ? withLowerFirstLetter(text) : "errno " + std::to_string(errnum);
}

Error systemError(int errnum) {
  Error error{describeErrno(errnum), ErrorKind::Io};
  error.errnum = errnum;
  return error;
}

}  // namespace virove::inline support
