/*
 * Decodes the JSON that ffprobe prints into the tag record. The text is first made valid UTF-8,
 * then read twice by one reader that keeps a view of it and a position. The check must succeed
 * before the decoding starts, because the second pass mostly looks at characters without testing
 * for the end. Decoding goes down the known members through decodeObject, whose field tables tie a
 * key to a function that writes into the record. Problems in the document are thrown as
 * DecodeFailure and become an Error at the top, so a partly filled record is not returned.
 */
#include "probe/probe_metadata.h"

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "support/ascii.h"
#include "support/text_format.h"

namespace virove::inline probe {
namespace {

// Deeper nesting is refused, as other decoders of the tool's output do.
constexpr std::size_t kMaxDepth = kProbeDocumentMaxDepth;

// Raised inside the decoder; turned into the error at the top. A time
// field's text that is no RFC 3339 time is named with its field.
struct DecodeFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
  // Stays empty for other failures; decodeProbeMetadata takes a non-empty text as the sign to
  // attach the cause.
  std::string unreadableTime;
};

enum class Kind { Null, Object, Array, String, Number, Bool };

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Object:
      return "object";
    case Kind::Array:
      return "array";
    case Kind::String:
      return "string";
    case Kind::Bool:
      return "bool";
    case Kind::Number:
      return "number";
  }
  return "value";
}

// JSON allows just these four; std::isspace would also accept a vertical tab or a form feed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one JSON document (RFC 8259) in two passes over the text. The first
// checks the whole text without building anything: one value, white space
// around it and nothing else, nesting at most kMaxDepth deep, numbers only
// checked for their form. The second walks the checked text and fills the
// record; members and values the record does not hold are skipped unread.
// Neither pass recurses deeper than the record's own few levels, so no input
// can exhaust the stack.
class ProbeDocumentReader {
 public:
  explicit ProbeDocumentReader(std::string_view text) : text_(text) {}

  // A loop with its own stack of open brackets takes the place of recursion. Each outer turn reads
  // the start of one value; the inner loop then closes finished containers until a comma calls for
  // another value or the document ends. For {"a":[1]} the stack grows to "{[", the 1 is checked,
  // and the inner loop takes "]" and "}" in one go.
  void check() {
    if (text_.starts_with("\xEF\xBB\xBF")) {
      syntaxError("byte-order mark before the document");
    }
    std::vector<char> open;  // '{' or '[' for each container entered
    while (true) {
      // A value starts here.
      skipSpace();
      if (atEnd()) {
        syntaxError("unexpected end of input; expected a value");
      }
      const char c = text_[pos_];
      bool valueDone = true;
      if (c == '{' || c == '[') {
        // Tested before the push, so kMaxDepth open containers pass and one more fails.
        if (open.size() == kMaxDepth) {
          syntaxError(fmt::format("exceeded max depth of {}", kMaxDepth));
        }
        open.push_back(c);
        ++pos_;
        skipSpace();
        // An empty container is a finished value at once. A closing bracket is not accepted in a
        // value's place anywhere else, so "[1,]" fails: after the comma a value has to start.
        if (!atEnd() && text_[pos_] == (c == '{' ? '}' : ']')) {
          ++pos_;
          open.pop_back();
        } else {
          if (c == '{') {
            // With the key and colon consumed here, the next outer turn treats an object member
            // just like an array element.
            readKeyAndColon();
          }
          valueDone = false;
        }
      } else {
        checkScalar();
      }
      // After a value: close containers, or move on to the next member.
      while (valueDone) {
        skipSpace();
        if (open.empty()) {
          if (!atEnd()) {
            syntaxError("invalid character after the top-level value");
          }
          return;
        }
        if (atEnd()) {
          syntaxError("unexpected end of input");
        }
        const char next = text_[pos_];
        const char close = open.back() == '{' ? '}' : ']';
        // valueDone stays true after a close, because the closed container is itself a finished
        // value in the one around it.
        if (next == close) {
          ++pos_;
          open.pop_back();
        } else if (next == ',') {
          ++pos_;
          if (open.back() == '{') {
            skipSpace();
            readKeyAndColon();
          }
          valueDone = false;
        } else {
          syntaxError(fmt::format("invalid character {} after a {} element", describeChar(next),
                                  open.back() == '{' ? "object" : "array"));
        }
      }
    }
  }

  void decode(FFProbeMetadata& data) {
    // The first pass left the position at the end of the text.
    pos_ = 0;
    // A top-level null is accepted and leaves the record as it was; any other value that is not an
    // object is refused.
    decodeObject("", "probe document",
                 {{"streams", [&](const std::string& path) { decodeStreams(path, data.Streams); }},
                  {"format", [&](const std::string& path) {
                     decodeObject(path, "format",
                                  {{"tags", [&](const std::string& p) { decodeFormatTags(p, data.Format.Tags); }}});
                   }}});
  }

 private:
  struct Field {
    std::string_view key;
    std::function<void(const std::string&)> decode;
  };

  bool atEnd() const { return pos_ >= text_.size(); }

  void skipSpace() {
    while (!atEnd() && isSpace(text_[pos_])) {
      ++pos_;
    }
  }

  static std::string describeChar(char c) {
    // Where char is signed, a byte from 0x80 up would be negative without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      return fmt::format("'{}'", c);
    }
    return fmt::format("byte 0x{:02x}", byte);
  }

  // The offset counts bytes of the text after its UTF-8 repair, so it can differ from the offset
  // in the tool's raw output.
  [[noreturn]] void syntaxError(std::string_view what) const {
    throw DecodeFailure(fmt::format("parse error at offset {}: {}", pos_, what));
  }

  // Callers skip white space before the key; afterwards the position is just past the colon.
  void readKeyAndColon() {
    if (atEnd() || text_[pos_] != '"') {
      syntaxError(atEnd() ? std::string("unexpected end of input; expected an object key")
                          : fmt::format("invalid character {} looking for an object key",
                                        describeChar(text_[pos_])));
    }
    // The resolved key is dropped: the call serves to check the string and move past it.
    readString();
    skipSpace();
    if (atEnd() || text_[pos_] != ':') {
      syntaxError("expected ':' after an object key");
    }
    ++pos_;
  }

  void checkScalar() {
    const char c = text_[pos_];
    if (c == '"') {
      readString();
    } else if (c == 't') {
      readLiteral("true");
    } else if (c == 'f') {
      readLiteral("false");
    } else if (c == 'n') {
      readLiteral("null");
    } else if (c == '-' || isAsciiDigit(c)) {
      checkNumber();
    } else {
      syntaxError(fmt::format("invalid character {} looking for the beginning of a value", describeChar(c)));
    }
  }

  void readLiteral(std::string_view word) {
    // substr stops at the end of the text, so a cut-off "tru" is compared without overrunning.
    // "truex" passes here and fails at the x, which cannot follow a value.
    if (text_.substr(pos_, word.size()) != word) {
      syntaxError(fmt::format("invalid literal; expected {}", word));
    }
    pos_ += word.size();
  }

  void skipDigits() {
    while (!atEnd() && isAsciiDigit(text_[pos_])) {
      ++pos_;
    }
  }

  void expectDigit(std::string_view where) {
    if (atEnd() || !isAsciiDigit(text_[pos_])) {
      syntaxError(fmt::format("expected a digit {}", where));
    }
  }

  // The number's form only: its value is never needed, so any magnitude
  // (1e999 included) is accepted.
  void checkNumber() {
    if (text_[pos_] == '-') {
      ++pos_;
    }
    expectDigit("in a number");
    // A leading zero stands alone: in "01" the 1 is left over and refused as a character that
    // cannot follow a value.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      skipDigits();
    }
    if (!atEnd() && text_[pos_] == '.') {
      ++pos_;
      expectDigit("after the decimal point");
      skipDigits();
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) {
        ++pos_;
      }
      expectDigit("in the exponent");
      skipDigits();
    }
  }

  unsigned readHex4() {
    // With four characters known to be there, the loop can index without testing for the end.
    if (pos_ + 4 > text_.size()) {
      syntaxError("unexpected end of input in a \\u escape");
    }
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      // Each digit moves the earlier ones up four bits: "00e9" gives 0, 0, 0xE and then 0xE9.
      value <<= 4;
      if (isAsciiDigit(c)) {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        // Steps back so that the reported offset is that of the bad character, not the one after
        // it.
        --pos_;
        syntaxError("invalid character in a \\u escape");
      }
    }
    return value;
  }

  // A string at text_[pos_] (the opening quote), with its escapes resolved.
  std::string readString() {
    std::string out;
    ++pos_;
    while (true) {
      if (atEnd()) {
        syntaxError("unexpected end of input in a string");
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      // JSON wants control characters escaped, so a raw newline fails here. The cast keeps bytes
      // from 0x80 up out of the test where char is signed.
      if (static_cast<unsigned char>(c) < 0x20) {
        syntaxError(fmt::format("invalid character {} in a string", describeChar(c)));
      }
      if (c != '\\') {
        // Multi-byte UTF-8 characters are copied byte by byte, which works because none of their
        // bytes can equal a quote or a backslash.
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (atEnd()) {
        syntaxError("unexpected end of input in a string escape");
      }
      const char escaped = text_[pos_++];
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          out += escaped;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          out += readUnicodeEscape();
          break;
        default:
          --pos_;
          syntaxError(fmt::format("invalid escape {} in a string", describeChar(escaped)));
      }
    }
  }

  // After "\u": one code point, a surrogate pair taking two escapes.
  std::string readUnicodeEscape() {
    char32_t cp = readHex4();
    // A valid low half is consumed below together with its high half, so one met here stands
    // alone.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      syntaxError("low surrogate without a high surrogate before it");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (text_.substr(pos_, 2) != "\\u") {
        syntaxError("high surrogate not followed by a low surrogate");
      }
      pos_ += 2;
      const char32_t low = readHex4();
      if (low < 0xDC00 || low > 0xDFFF) {
        syntaxError("high surrogate not followed by a low surrogate");
      }
      // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    std::string out;
    appendUtf8(out, cp);
    return out;
  }

  // The second pass: the text is known to be well formed from here on.

  Kind kindHere() {
    skipSpace();
    // The first character settles the kind, as the text has passed the check; what is left for the
    // default is a minus sign or a digit. The position stays on that character, where the readers
    // expect it.
    switch (text_[pos_]) {
      case '{':
        return Kind::Object;
      case '[':
        return Kind::Array;
      case '"':
        return Kind::String;
      case 'n':
        return Kind::Null;
      case 't':
      case 'f':
        return Kind::Bool;
      default:
        return Kind::Number;
    }
  }

  [[noreturn]] static void wrongKind(Kind kind, std::string_view path, std::string_view wanted) {
    throw DecodeFailure(fmt::format("cannot decode {} into {} of type {}", kindName(kind), path, wanted));
  }

  // Skips one well-formed value without reading it, without recursion.
  void skipValue() {
    // Brackets are counted without matching their kinds, which the first pass has done. For
    // [1,{"a":2}] the depth goes 1, 2, 1, 0 and the loop ends just past the last bracket.
    std::size_t depth = 0;
    do {
      skipSpace();
      const char c = text_[pos_];
      // Strings are skipped whole, so brackets inside them do not count. The continue still
      // evaluates the loop's condition, which ends the loop after a lone string.
      if (c == '"') {
        skipString();
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        --depth;
      } else if (c != ',' && c != ':') {
        // The end test is needed when null is the whole document, as the word may then reach the
        // end of the text.
        while (!atEnd() && !isSpace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' &&
               text_[pos_] != ']') {
          ++pos_;  // a number or a literal
        }
        continue;
      }
      ++pos_;
    } while (depth > 0);
  }

  void skipString() {
    ++pos_;
    while (text_[pos_] != '"') {
      pos_ += text_[pos_] == '\\' ? 2 : 1;
    }
    ++pos_;
  }

  // Applies each member of the object here to the field whose key matches
  // it: exactly if one does, otherwise ignoring letter case. Members are taken
  // in document order, so a later member for the same field wins. A null
  // leaves the object's fields as they are.
  void decodeObject(const std::string& path, std::string_view typeName, std::initializer_list<Field> fields) {
    const Kind kind = kindHere();
    // Serves a null document or a null element of the streams list; null members are skipped in
    // the loop below before their function is called.
    if (kind == Kind::Null) {
      skipValue();
      return;
    }
    if (kind != Kind::Object) {
      wrongKind(kind, path, typeName);
    }
    ++pos_;
    skipSpace();
    if (text_[pos_] == '}') {
      ++pos_;
      return;
    }
    while (true) {
      skipSpace();
      const std::string key = readString();
      skipSpace();
      ++pos_;  // ':'
      const Field* match = nullptr;
      for (const Field& field : fields) {
        if (field.key == key) {
          match = &field;
          break;
        }
      }
      if (match == nullptr) {
        for (const Field& field : fields) {
          if (equalsIgnoringAsciiCase(field.key, key)) {
            match = &field;
            break;
          }
        }
      }
      // Because nulls are filtered out here, the functions from textInto and timeInto, and
      // decodeStreams, can refuse every kind but their own.
      if (match != nullptr && kindHere() != Kind::Null) {
        // The path uses the field's key, not the document's spelling: "TAGS" inside "format" is
        // still reported as format.tags.
        match->decode(path.empty() ? std::string(match->key) : path + "." + std::string(match->key));
      } else {
        skipValue();
      }
      skipSpace();
      // In checked text only a comma or the closing brace can stand here, so one step consumes
      // either.
      if (text_[pos_++] == '}') {
        return;
      }
    }
  }

  std::function<void(const std::string&)> textInto(std::string& target) {
    // The function keeps this and a reference to the target, so both must outlive it. The tables
    // in decodeTags and decodeFormatTags last just for their decodeObject call.
    return [this, &target](const std::string& path) {
      const Kind kind = kindHere();
      if (kind != Kind::String) {
        wrongKind(kind, path, "string");
      }
      target = readString();
    };
  }

  std::function<void(const std::string&)> timeInto(TimeValue& target) {
    return [this, &target](const std::string& path) {
      const Kind kind = kindHere();
      if (kind != Kind::String) {
        wrongKind(kind, path, "time");
      }
      const std::string text = readString();
      const std::optional<TimeValue> parsed = parseRfc3339(text);
      // An unreadable time in a stream's tags ends the decoding just as one in the container's
      // tags does, since both tables use this function.
      if (!parsed) {
        const std::string found = fmt::format("{} in {}", quote(text), path);
        DecodeFailure failure(fmt::format("cannot parse {} as an RFC 3339 time", found));
        // Not empty even when the tag's text is, because the path is part of it; the handler in
        // decodeProbeMetadata relies on that.
        failure.unreadableTime = found;
        throw failure;
      }
      target = *parsed;
    };
  }

  void decodeTags(const std::string& path, Tags& tags) {
    decodeObject(path, "stream tags",
                 {{"creation_time", timeInto(tags.CreationTime)},
                  {"language", textInto(tags.Language)},
                  {"handler_name", textInto(tags.HandlerName)},
                  {"encoder", textInto(tags.Encoder)},
                  {"bit_rate", textInto(tags.BitRate)}});
  }

  void decodeFormatTags(const std::string& path, FormatTags& tags) {
    decodeObject(path, "format tags",
                 {{"major_brand", textInto(tags.MajorBrand)},
                  {"minor_version", textInto(tags.MinorVersion)},
                  {"compatible_brands", textInto(tags.CompatibleBrands)},
                  {"creation_time", timeInto(tags.CreationTime)},
                  {"comment", textInto(tags.Comment)},
                  {"location", textInto(tags.Location)},
                  {"location-eng", textInto(tags.LocationEng)},
                  {"com.android.version", textInto(tags.AndroidVersion)}});
  }

  void decodeStreams(const std::string& path, std::vector<Streams>& streams) {
    const Kind kind = kindHere();
    if (kind != Kind::Array) {
      wrongKind(kind, path, "list");
    }
    // A repeated "streams" member replaces the earlier list instead of adding to it.
    streams.clear();
    ++pos_;
    skipSpace();
    if (text_[pos_] == ']') {
      ++pos_;
      return;
    }
    while (true) {
      // The reference holds while this element is decoded, because the vector grows only at the
      // start of the next turn.
      Streams& stream = streams.emplace_back();
      // The element is already in the list, hence the minus one: the first is reported as
      // streams[0].
      decodeObject(fmt::format("{}[{}]", path, streams.size() - 1), "stream",
                   {{"tags", [&](const std::string& p) { decodeTags(p, stream.Tags); }}});
      skipSpace();
      if (text_[pos_++] == ']') {
        return;
      }
    }
  }

  std::string_view text_;
  // Byte offset of the next unread character, shared by both passes.
  std::size_t pos_ = 0;
};

}  // namespace

Expected<FFProbeMetadata> decodeProbeMetadata(std::string_view json) {
  // Must be declared before the reader and outlive it, since the reader holds only a view of this
  // text.
  const std::string text = toValidUtf8(json);
  ProbeDocumentReader reader(text);
  FFProbeMetadata metadata;
  try {
    reader.check();
    reader.decode(metadata);
  } catch (const DecodeFailure& e) {
    Error error{e.what()};
    if (!e.unreadableTime.empty()) {
      error.because(kUnreadableRecordingTime, e.unreadableTime);
    }
    return error;
  }
  return metadata;
}

}  // namespace virove::inline probe
