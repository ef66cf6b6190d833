#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/expected.h"
#include "support/time_value.h"

namespace virove::inline probe {

// Tags of one stream.
struct Tags {
  TimeValue CreationTime;
  std::string Language;
  std::string HandlerName;
  std::string Encoder;
  std::string BitRate;
};

struct Streams {
  virove::Tags Tags;
};

// Tags of the container.
struct FormatTags {
  std::string MajorBrand;
  std::string MinorVersion;
  std::string CompatibleBrands;
  TimeValue CreationTime;
  std::string Comment;
  std::string Location;
  std::string LocationEng;
  std::string AndroidVersion;
};

struct Format {
  FormatTags Tags;
};

// The probe tool's answer to the tags query.
struct FFProbeMetadata {
  std::vector<virove::Streams> Streams;
  virove::Format Format;
};

// Why a document did not decode: a creation time tag holds a text that is no
// RFC 3339 time, such as a camera's "2006-10-29 14:33:55". The error's
// subject is that text, quoted, and its field: "\"...\" in format.tags.creation_time".
inline constexpr ErrorCause kUnreadableRecordingTime{"unreadable recording time"};

// Nesting deeper than this fails the decoding.
inline constexpr std::size_t kProbeDocumentMaxDepth = 10000;

// Decodes the tool's JSON document: exactly one JSON value with nothing but
// white space around it (no byte-order mark), nested at most
// kProbeDocumentMaxDepth deep. Keys match exactly first, then ignoring letter
// case; unknown keys are skipped unread at every level, whatever they hold;
// null or missing leaves a field empty; times must be RFC 3339. Bytes that
// are not UTF-8 become U+FFFD first.
Expected<FFProbeMetadata> decodeProbeMetadata(std::string_view json);

}  // namespace virove::inline probe
