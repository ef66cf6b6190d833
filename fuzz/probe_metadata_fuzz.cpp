// The probe-record decoder against a reference built on nlohmann::json's tree:
// on every document the reference reads without doubt (no duplicate keys, no
// number beyond the double range, no NUL or byte-order mark, which the tree
// parser treats its own way) both accept or both refuse, and accepted
// documents give the same record. Besides, white space after a document
// changes nothing and any other byte after it is refused.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "probe/probe_metadata.h"
#include "support/ascii.h"
#include "support/text_format.h"

using namespace virove;

namespace {

using Json = nlohmann::ordered_json;

// Thrown by the ref helpers at the first value of the wrong kind and caught in referenceDecode,
// which turns it into false. It carries no detail because the harness compares only whether both
// sides accept, not why one refused.
struct RefFailure {};

// One accepted key and what to do with its value. The decode closures hold references into the
// record being filled, so a list of fields is meant to live no longer than the refObject call it
// is passed to.
struct RefField {
  std::string_view key;
  std::function<void(const Json&)> decode;
};

// Walks the members in document order, which ordered_json keeps, and hands each to the field it
// matches. Null in place of an object leaves the record as it was, any other non-object refuses
// the whole document, and unknown keys are passed over whatever their values hold. If "language"
// and "LANGUAGE" both occur, both reach the same field and the later text stays.
void refObject(const Json& object, std::initializer_list<RefField> fields) {
  if (object.is_null()) {
    return;
  }
  if (!object.is_object()) {
    throw RefFailure{};
  }
  for (const auto& [key, value] : object.items()) {
    const RefField* match = nullptr;
    for (const RefField& field : fields) {
      if (field.key == key) {
        match = &field;
        break;
      }
    }
    // Case is ignored only when no field has exactly this spelling, so an exact match is preferred
    // over a looser one.
    if (match == nullptr) {
      for (const RefField& field : fields) {
        if (equalsIgnoringAsciiCase(field.key, key)) {
          match = &field;
          break;
        }
      }
    }
    // A null member keeps what the field already holds, be it the default or the value of an
    // earlier member with another spelling.
    if (match != nullptr && !value.is_null()) {
      match->decode(value);
    }
  }
}

// Returns a closure that writes through a reference, so the target must outlive it. There is no
// conversion: a bit_rate written as the number 128000 instead of a string refuses the document.
auto refText(std::string& target) {
  return [&target](const Json& value) {
    if (!value.is_string()) {
      throw RefFailure{};
    }
    target = value.get<std::string>();
  };
}

auto refTime(TimeValue& target) {
  return [&target](const Json& value) {
    if (!value.is_string()) {
      throw RefFailure{};
    }
    // This is the project's own reader, so the reference checks where times are taken from and
    // that a bad one refuses the document, not the time grammar itself.
    const auto parsed = parseRfc3339(value.get<std::string>());
    if (!parsed) {
      throw RefFailure{};
    }
    target = *parsed;
  };
}

void refTags(const Json& value, Tags& tags) {
  refObject(value, {{"creation_time", refTime(tags.CreationTime)},
                    {"language", refText(tags.Language)},
                    {"handler_name", refText(tags.HandlerName)},
                    {"encoder", refText(tags.Encoder)},
                    {"bit_rate", refText(tags.BitRate)}});
}

void refFormatTags(const Json& value, FormatTags& tags) {
  refObject(value, {{"major_brand", refText(tags.MajorBrand)},
                    {"minor_version", refText(tags.MinorVersion)},
                    {"compatible_brands", refText(tags.CompatibleBrands)},
                    {"creation_time", refTime(tags.CreationTime)},
                    {"comment", refText(tags.Comment)},
                    {"location", refText(tags.Location)},
                    {"location-eng", refText(tags.LocationEng)},
                    {"com.android.version", refText(tags.AndroidVersion)}});
}

// True when the reference decoded; false when it refused.
bool referenceDecode(const Json& document, FFProbeMetadata& data) {
  // A refusal midway leaves data partly filled, so its contents count only when the result is
  // true.
  try {
    refObject(document, {{"streams",
                          [&](const Json& value) {
                            if (!value.is_array()) {
                              throw RefFailure{};
                            }
                            // A second spelling of the key, such as "Streams" after "streams",
                            // replaces the earlier list instead of adding to it.
                            data.Streams.clear();
                            for (const Json& item : value) {
                              // The entry is added before its item is looked at, so a null item
                              // still counts as a stream with default tags and the positions stay
                              // aligned. The reference stays valid because nothing else is
                              // appended while the item is decoded.
                              Streams& stream = data.Streams.emplace_back();
                              refObject(item, {{"tags", [&](const Json& tags) { refTags(tags, stream.Tags); }}});
                            }
                          }},
                         {"format", [&](const Json& value) {
                            refObject(value, {{"tags", [&](const Json& tags) {
                                                 refFormatTags(tags, data.Format.Tags);
                                               }}});
                          }}});
    return true;
  } catch (const RefFailure&) {
    return false;
  }
}

// Finds objects holding one key twice, where the tree keeps only one member.
struct DuplicateKeyFinder : nlohmann::json_sax<Json> {
  // One set for each object now open. Arrays push none, so when a key arrives the last set belongs
  // to the object holding it, and the same key in two sibling objects is no duplicate.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // Counts open objects and arrays together: [{"a":[]}] reaches 3.
  std::size_t depth = 0;
  std::size_t maxDepth = 0;
  void enter() { maxDepth = std::max(maxDepth, ++depth); }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    enter();
    keys.emplace_back();
    return true;
  }
  bool key(string_t& key) override {
    // insert reports false in second when the key was already there. Keys are compared exactly, so
    // spellings that differ in case are not duplicates here.
    duplicate = duplicate || !keys.back().insert(key).second;
    return true;
  }
  bool end_object() override {
    --depth;
    keys.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    enter();
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  // Returning false ends the parse and makes sax_parse false. Malformed text is therefore not
  // skipped by the harness but goes on to Json::parse, which decides how it is refused.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The offset is compared besides the instant, because 12:00Z and 13:00+01:00 are one instant but
// not the same record.
bool sameTime(const TimeValue& a, const TimeValue& b) {
  return a.sameInstant(b) && a.zone().offsetSeconds() == b.zone().offsetSeconds();
}

// Streams are compared by position; the size check comes first so that the index is valid in both
// lists.
bool sameRecord(const FFProbeMetadata& a, const FFProbeMetadata& b) {
  if (a.Streams.size() != b.Streams.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Streams.size(); ++i) {
    const Tags& x = a.Streams[i].Tags;
    const Tags& y = b.Streams[i].Tags;
    if (!sameTime(x.CreationTime, y.CreationTime) || x.Language != y.Language ||
        x.HandlerName != y.HandlerName || x.Encoder != y.Encoder || x.BitRate != y.BitRate) {
      return false;
    }
  }
  const FormatTags& x = a.Format.Tags;
  const FormatTags& y = b.Format.Tags;
  return x.MajorBrand == y.MajorBrand && x.MinorVersion == y.MinorVersion &&
         x.CompatibleBrands == y.CompatibleBrands && sameTime(x.CreationTime, y.CreationTime) &&
         x.Comment == y.Comment && x.Location == y.Location && x.LocationEng == y.LocationEng &&
         x.AndroidVersion == y.AndroidVersion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto decoded = decodeProbeMetadata(text);

  // White space after the document changes nothing; anything else fails it.
  const auto spaced = decodeProbeMetadata(text + " \t\r\n");
  FUZZ_CHECK(spaced.has_value() == decoded.has_value(), fuzz::shown(text));
  if (decoded.has_value()) {
    FUZZ_CHECK(sameRecord(spaced.value(), decoded.value()), fuzz::shown(text));
    FUZZ_CHECK(!decodeProbeMetadata(text + "x").has_value(), fuzz::shown(text));
    // The NUL is built with a count because appending the literal "\0" would add an empty string.
    FUZZ_CHECK(!decodeProbeMetadata(text + std::string(1, '\0')).has_value(), fuzz::shown(text));
  } else {
    FUZZ_CHECK(decoded.error().message.starts_with("parse error at offset ") ||
                   decoded.error().message.starts_with("cannot "),
               decoded.error().message);
  }

  // The tree parser refuses ill-formed UTF-8, so it gets the repaired text while the decoder has
  // read the raw bytes. The comparison thus expects the decoder to treat bad bytes as toValidUtf8
  // does.
  const std::string valid = toValidUtf8(text);
  if (valid.find('\0') != std::string::npos || valid.starts_with("\xEF\xBB\xBF")) {
    return 0;
  }
  DuplicateKeyFinder finder;
  // The tree copies nested objects recursively: keep the reference to
  // shallow documents.
  if (Json::sax_parse(valid, &finder) && (finder.duplicate || finder.maxDepth > 100)) {
    return 0;
  }
  Json document;
  try {
    // out_of_range derives from exception, so its handler has to stand first; otherwise a number
    // too large for the tree would be taken for a refusal that the decoder must share.
    document = Json::parse(valid);
  } catch (const Json::out_of_range&) {
    return 0;  // a number beyond the double range, which the tree cannot hold
  } catch (const Json::exception&) {
    FUZZ_CHECK(!decoded.has_value(), "reference refused, decoder accepted: " + fuzz::shown(text));
    return 0;
  }
  FFProbeMetadata expected;
  const bool referenceAccepted = referenceDecode(document, expected);
  FUZZ_CHECK(referenceAccepted == decoded.has_value(),
             fuzz::shown(text) + (!decoded ? " decoder: " + decoded.error().message : " decoder accepted"));
  if (referenceAccepted) {
    FUZZ_CHECK(sameRecord(decoded.value(), expected), fuzz::shown(text));
  }
  return 0;
}
