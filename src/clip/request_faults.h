#pragma once

// What is wrong with a clip request (an input, two offsets and a size, as a
// user wrote them) before or after its tools ran, in the user's words: the
// faults a single clip's hints and a list row's checks both name.

#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace virove::inline clip {

// What a path names, as far as the words for a fault need to know.
enum class PathState { Unknown, Missing, Folder, File };

// What `path` names now (Unknown for an empty path or one that cannot be
// looked at).
PathState pathState(const std::string& path);

// A path as the user wrote it, quoted only when it needs to be.
std::string shownPath(std::string_view path);

// The forms an offset is written in, for a fault or hint that names one.
extern const std::string_view kOffsetForms;

// The words for a request's faults, for the options of a single clip or
// (`row`) the columns of a list row: an input that does not exist or is a
// folder; an input that holds no video; a cut-to before or at the cut-from;
// a size that is a number but none of megabytes above 0.
std::optional<std::string> inputFault(const std::string& input, PathState state, bool row);
std::string noVideoFault(const std::string& input, bool row);
std::optional<std::string> rangeFault(const std::string& cutFrom, const std::string& cutTo, bool row);
std::optional<std::string> sizeFault(const std::string& text, bool row);

// A range cut by the clock (either cut point a date and time): cut points of
// two kinds, a date and time that is none, a range that ends at or before it
// starts. Nothing for a range of offsets.
std::optional<std::string> clockRangeFault(const std::string& cutFrom, const std::string& cutTo);

// The words for cut points of two kinds, and for dates and times the wrong
// way round.
std::string mixedCutsFault(const std::string& cutFrom, const std::string& cutTo);
std::string clockRangeNotAfterFault(const std::string& cutFrom, const std::string& cutTo);

// Why a size is unusable: it is no number.
inline constexpr ErrorCause kBadSize{"no size"};

}  // namespace virove::inline clip
