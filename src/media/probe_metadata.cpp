/*
 * Decodes ffprobe's JSON into the metadata structs. Tables pair each key with a function that
 * writes to its target, and decodeObject applies them level by level, lengthening the path so that
 * an error names the spot. A wrong kind or a bad time is thrown as DecodeFailure and becomes the
 * result's error only in decodeProbeMetadata. Fields filled before the failure keep their values.
 */
#include "media/probe_metadata.h"

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/ascii.h"
#include "support/text_format.h"

namespace virove {
namespace {

using Json = nlohmann::ordered_json;

// Raised inside the decoder; turned into the error text at the top.
struct DecodeFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string_view kindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

// A number as a comment gives "cannot decode number into format.tags.comment of type string".
[[noreturn]] void wrongKind(const Json& value, std::string_view path, std::string_view wanted) {
  throw DecodeFailure(fmt::format("cannot decode {} into {} of type {}", kindName(value), path, wanted));
}

// One row of a decoding table. The decoders capture their targets by reference, so a target must
// outlive the decodeObject call that uses the row.
struct Field {
  std::string_view key;
  std::function<void(const Json&, const std::string&)> decode;
};

// Applies each member of `object` to the field whose key matches it: exactly
// if one does, otherwise ignoring letter case. Members are taken in document
// order, so a later member for the same field wins.
void decodeObject(const Json& object, const std::string& path, std::string_view typeName,
                  std::initializer_list<Field> fields) {
  // A null object counts as absent and leaves the targets as they are.
  if (object.is_null()) {
    return;
  }
  if (!object.is_object()) {
    wrongKind(object, path, typeName);
  }
  for (const auto& [key, value] : object.items()) {
    const Field* match = nullptr;
    for (const Field& field : fields) {
      if (field.key == key) {
        match = &field;
        break;
      }
    }
    // The second pass runs only after every field failed the exact test, so an exact match wins
    // wherever it stands in the table. A key that matches neither way is ignored.
    if (match == nullptr) {
      for (const Field& field : fields) {
        if (equalsIgnoringAsciiCase(field.key, key)) {
          match = &field;
          break;
        }
      }
    }
    // A null member changes nothing, not even a value set by an earlier member. The path takes the
    // table's spelling of the key, so "Format" in the document is still reported as "format".
    if (match != nullptr && !value.is_null()) {
      match->decode(value, path.empty() ? std::string(match->key) : path + "." + std::string(match->key));
    }
  }
}

// Returns a decoder bound to `target`. Nothing is converted: a bit_rate given as a JSON number is
// an error, as only a string is accepted.
auto textInto(std::string& target) {
  return [&target](const Json& value, const std::string& path) {
    if (!value.is_string()) {
      wrongKind(value, path, "string");
    }
    target = value.get<std::string>();
  };
}

// Like textInto, but the string must also parse as RFC 3339; the target is assigned only once it
// has.
auto timeInto(TimeValue& target) {
  return [&target](const Json& value, const std::string& path) {
    if (!value.is_string()) {
      wrongKind(value, path, "time");
    }
    const std::string text = value.get<std::string>();
    const std::optional<TimeValue> parsed = parseRfc3339(text);
    if (!parsed) {
      throw DecodeFailure(fmt::format("cannot parse {} in {} as an RFC 3339 time", quote(text), path));
    }
    target = *parsed;
  };
}

void decodeTags(const Json& value, const std::string& path, Tags& tags) {
  decodeObject(value, path, "stream tags",
               {{"creation_time", timeInto(tags.CreationTime)},
                {"language", textInto(tags.Language)},
                {"handler_name", textInto(tags.HandlerName)},
                {"encoder", textInto(tags.Encoder)},
                {"bit_rate", textInto(tags.BitRate)}});
}

void decodeFormatTags(const Json& value, const std::string& path, FormatTags& tags) {
  decodeObject(value, path, "format tags",
               {{"major_brand", textInto(tags.MajorBrand)},
                {"minor_version", textInto(tags.MinorVersion)},
                {"compatible_brands", textInto(tags.CompatibleBrands)},
                {"creation_time", timeInto(tags.CreationTime)},
                {"comment", textInto(tags.Comment)},
                {"location", textInto(tags.Location)},
                {"location-eng", textInto(tags.LocationEng)},
                {"com.android.version", textInto(tags.AndroidVersion)}});
}

void decodeStreams(const Json& value, const std::string& path, std::vector<Streams>& streams) {
  if (!value.is_array()) {
    wrongKind(value, path, "list");
  }
  // Both "streams" and "Streams" match the field, so a second such member replaces the list
  // instead of adding to it.
  streams.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The reference holds only until the next emplace_back, so the decoder capturing it must be
    // used up within this round.
    Streams& stream = streams.emplace_back();
    // Gives paths such as "streams[0].tags.encoder". A null item still leaves a default entry, so
    // list positions agree with the document's.
    const std::string itemPath = fmt::format("{}[{}]", path, i);
    decodeObject(
        value[i], itemPath, "stream",
        {{"tags", [&stream](const Json& tags, const std::string& p) { decodeTags(tags, p, stream.Tags); }}});
  }
}

// Text without a leading "[" or without "] " comes back unchanged.
std::string withoutLibraryPrefix(std::string text) {
  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
  if (!text.empty() && text[0] == '[') {
    if (const std::size_t close = text.find("] "); close != std::string::npos) {
      text.erase(0, close + 2);
    }
  }
  return text;
}

}  // namespace

WithError<FFProbeMetadata> decodeProbeMetadata(std::string_view json) {
  WithError<FFProbeMetadata> result;
  FFProbeMetadata& data = result.value;
  try {
    // The parser rejects invalid UTF-8, so without the conversion one stray byte in a tag would
    // fail the whole document. Empty input is a parse error too.
    const Json document = Json::parse(toValidUtf8(json));
    decodeObject(
        document, "", "probe document",
        {{"streams",
          [&data](const Json& value, const std::string& path) { decodeStreams(value, path, data.Streams); }},
         {"format", [&data](const Json& value, const std::string& path) {
            // A nested table is built only when its member is met, so a document without "format"
            // or its "tags" decodes without error and leaves those fields at their defaults.
            decodeObject(value, path, "format", {{"tags", [&data](const Json& tags, const std::string& p) {
                                                    decodeFormatTags(tags, p, data.Format.Tags);
                                                  }}});
          }}});
  } catch (const Json::exception& e) {
    // Covers what the library itself throws; failures raised by the decoders carry no such prefix
    // and are used as they are.
    result.err = Error{withoutLibraryPrefix(e.what())};
  } catch (const DecodeFailure& e) {
    result.err = Error{e.what()};
  }
  return result;
}

}  // namespace virove
