/*
 * Reads parsed JSON values into typed ones, writes typed ones back, and words the refusals. A
 * `Reader` travels through the nested reads carrying the road and the error; readers return false
 * once it is set, and containers on the way out call `settle_position` to place an error that has
 * no offset yet. `RecordCore` matches members to fields through type-erased function tables, and
 * `UnionCore` finds the word that names a variant before handing the content to that variant's
 * table. Both are filled by their builder calls first and only read afterwards. The free functions
 * in `detail` hold the wording and the word rules that records, enumerations and unions share.
 */
#include "common/json/read.hpp"

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

#include "common/text/icu.hpp"
#include "common/text/unicode.hpp"

namespace morvik::json {

// Clears any earlier offset, so that a container further out can still place this error through
// `settle_position`. The constant false lets callers write `return r.fail(...)`.
bool Reader::fail(std::string message) {
  failed_ = true;
  error_ = std::move(message);
  offset_ = -1;
  return false;
}

// Goes through `fail` first, which resets the offset, and then sets it only on the text road with
// a document. Inside a `ContentScope` the road is `content`, so the offset is dropped and the
// error stays open to `settle_position` once the scope has ended.
bool Reader::fail_at(std::string message, std::uint32_t offset) {
  fail(std::move(message));
  if (road_ == Road::text && doc_) offset_ = offset;
  return false;
}

// An error value is no type mismatch: the parser's own error is reported in its place, so callers
// may pass whatever value they hold without testing for `Kind::error` first.
bool Reader::invalid_type(const Value& found, std::string_view expected) {
  if (found.kind == Kind::error) return syntax_error();
  // A scalar is consumed before it is judged; an array or object is judged at its bracket.
  bool container = found.kind == Kind::array || found.kind == Kind::object;
  return fail_at("invalid type: " + detail::found(found) + ", expected " + std::string(expected),
                 container ? found.begin : found.end);
}

bool Reader::invalid_value(const Value& found, std::string_view expected) {
  return fail_at("invalid value: " + detail::found(found) + ", expected " + std::string(expected), found.end);
}

// Replaces the current error with the parser's message and offset. The offset is kept whatever the
// road, so a later `settle_position` does not move it. Without a document, or with one that parsed
// whole, there is no parser error to quote and a fixed sentence without a position is used.
bool Reader::syntax_error() {
  if (!doc_ || !doc_->has_error()) return fail("the JSON text is incomplete");
  failed_ = true;
  error_ = doc_->error();
  offset_ = doc_->error_offset();
  return false;
}

// Skips the four white space characters JSON allows. It stops at the end of the text at the
// latest; without a document the text counts as empty and the offset comes back unchanged.
std::uint32_t Reader::skip_space(std::uint32_t offset) const {
  std::string_view text = doc_ ? doc_->text() : std::string_view();
  while (offset < text.size() &&
         (text[offset] == ' ' || text[offset] == '\n' || text[offset] == '\t' || text[offset] == '\r')) {
    ++offset;
  }
  return offset;
}

// The zero returned past the end lets callers compare the next byte without a bounds check of
// their own.
char Reader::byte_at(std::uint32_t offset) const {
  std::string_view text = doc_ ? doc_->text() : std::string_view();
  return offset < text.size() ? text[offset] : '\0';
}

// Does nothing when the error already has an offset, so as a failure passes outwards through
// nested containers the innermost one that can place it wins. It also does nothing while a
// `ContentScope` is open, which is why callers end the scope before calling it.
void Reader::settle_position(std::uint32_t last, char closer) {
  if (!failed_ || offset_ >= 0 || road_ != Road::text || !doc_) return;
  // As the reader would stand after trying to close the container: past the closer, or, in a list,
  // past a comma and the white space after it.
  std::uint32_t p = skip_space(last);
  // In `{"a":1}` the value ends at offset 6, where the closer stands, so the error lands on 7. In
  // `["a" , 2]` the first element ends at 4, the comma is at 5, and the error lands on 7, where
  // the next element begins. In an object a comma is not passed.
  char c = byte_at(p);
  if (c == closer) {
    ++p;
  } else if (closer == ']' && c == ',') {
    p = skip_space(p + 1);
  }
  offset_ = p;
}

// The line and column are worked out here, from the whole text, and not when the error is set. The
// document must therefore still be alive when the message is asked for.
std::string Reader::message() const {
  if (offset_ < 0 || !doc_) return error_;
  auto pos = position_of(doc_->text(), static_cast<std::size_t>(offset_));
  return error_ + " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// The value is written out again instead of being cut from the source text, so the stored text
// does not depend on the spacing of the input.
bool Codec<Raw>::read(const Value& v, Reader& r, Raw& out) {
  // A value broken off by a syntax error has no complete text to keep, so it is refused before the
  // writer sees it.
  if (r.from_text() && detail::incomplete(v)) return r.syntax_error();
  Writer w;
  w.value(v);
  out.text = w.take();
  return true;
}

void Codec<Raw>::write(Writer& w, const Raw& x) { w.compact(x.text); }

// A sentence set by the record replaces the whole wording, so neither the key, the command nor the
// reason appears in it.
std::string ArgsError::message(std::string_view command) const {
  if (!sentence.empty()) return sentence;
  return "invalid args `" + key + "` for command `" + std::string(command) + "`: " + reason;
}

namespace detail {

// `kept` is a view into `text` itself, so it is copied into a new string before `text` is
// overwritten. Trimming takes characters from the ends only, hence equal sizes mean nothing
// changed and no copy is needed.
bool trim_text(std::string& text) {
  const std::string_view kept = text::trim_white_space(text);
  if (kept.size() != text.size()) text = std::string(kept);
  return !text.empty();
}

// Takes the shortest round-trip digits from `to_chars` in scientific form and lays them out again
// by the position of the decimal point. For 123.45 the form is `1.2345e+02`: digits `12345`,
// exponent 2, so kk = 3 and k = -2, and the point goes after the third digit.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // The sign is written here and the digits are taken from the absolute value. `signbit` also
  // catches negative zero, which a comparison with 0 would miss, so it comes out as `-0.0`.
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) return out + "0.0";
  // The shortest form of a double has at most 17 digits, a point and an exponent such as `e-308`,
  // which fits in this buffer with room to spare.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // `from_chars` takes a leading minus but not a plus, so the plus has to go or the exponent would
  // stay 0.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  int length = static_cast<int>(digits.size());
  int kk = exponent + 1;  // digits before the decimal point
  int k = kk - length;    // power of ten of the last digit
  // Whole numbers: all digits stand before the point, padded with k zeros. 1500 has digits `15`,
  // kk = 4 and k = 2, which gives `1500.0`. With kk = 17, as for 1e16, the exponent form below is
  // used instead.
  if (0 <= k && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // Small fractions: -kk zeros go between the point and the digits. 0.00001 has kk = -4 and
    // becomes `0.` + `0000` + `1`; one power of ten lower, kk = -5 leaves this branch for the
    // exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit goes before the point, so the exponent shown is kk - 1. For 1.5e-7 the digits are
    // `15` and kk = -6, giving `1.5e-7`; a single digit gets no point, as in `1e21`.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

namespace {

bool prints(UChar32 c) {
  // The plain space has to be let through first, because its category, `U_SPACE_SEPARATOR`, is
  // among those refused below. Other spaces, such as U+00A0, do not print.
  if (c == ' ') return true;
  switch (morvik::text::libicu().char_type(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_unicode_escape(std::string& out, UChar32 c) {
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16).ptr;
  out += "\\u{";
  out.append(buf, end);
  out.push_back('}');
}

}  // namespace

// Walks the text by code point, not by byte. The short escapes use `continue` to go straight to
// the next code point of the loop; what reaches the tests after the switch has no short escape.
std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    std::int32_t start = i;
    UChar32 c;
    // Moves `i` past one code point and gives a negative `c` for ill-formed UTF-8. `start` keeps
    // the first byte, so that a printable character can be copied as its original bytes.
    U8_NEXT(s, i, n, c);
    switch (c) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    // Ill-formed input is shown as U+FFFD, so the message stays valid UTF-8. This test must come
    // before the ICU lookups, which expect a real code point. Printable ASCII is settled next
    // without calling ICU at all.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (morvik::text::libicu().has_binary_property(c, UCHAR_GRAPHEME_EXTEND) || !prints(c)) {
      append_unicode_escape(out, c);
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out.push_back('"');
  return out;
}

// Scalars are named with their value and containers by kind alone, so a message does not grow with
// the size of an array or object. A string is quoted in full.
std::string found(const Value& v) {
  switch (v.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return v.boolean_value ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(v.unsigned_value) + "`";
    case Kind::negative_integer:
      return "integer `" + std::to_string(v.negative_value) + "`";
    case Kind::floating:
      return "floating point `" + float_text(v.float_value) + "`";
    case Kind::string:
      return "string " + quoted_for_message(v.string());
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    case Kind::error:
      break;
  }
  return "a syntax error";
}

// An empty list would give a bare "one of ", so `unknown_variant` and `unknown_field` deal with
// that case before calling.
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) {
    out = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      out += "`" + std::string(names[i]) + "`";
    }
  }
  return out;
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  if (words.empty()) return "unknown variant `" + std::string(word) + "`, there are no variants";
  return "unknown variant `" + std::string(word) + "`, expected " + name_list(words);
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  if (keys.empty()) return "unknown field `" + std::string(key) + "`, there are no fields";
  return "unknown field `" + std::string(key) + "`, expected " + name_list(keys);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
}

// The leading space lets `read_array` append this directly to the record's name, as in "struct
// Project with 2 elements".
std::string with_elements(std::size_t n) {
  return n == 1 ? " with 1 element" : " with " + std::to_string(n) + " elements";
}

bool incomplete(const Value& v) { return v.kind == Kind::error || v.incomplete; }

// `expected` is only a hint: a negative or too large value is skipped and the scan decides.
// `read_object` passes the slot after the last match, so members in declared order are each found
// with one comparison, while the word lookups pass 0.
int find_key(std::span<const std::string_view> keys, std::string_view key, int expected) {
  if (expected >= 0 && static_cast<std::size_t>(expected) < keys.size() &&
      keys[static_cast<std::size_t>(expected)] == key) {
    return expected;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

bool read_unit(const Value& v, Reader& r) {
  if (v.kind == Kind::error) return r.syntax_error();
  if (v.kind == Kind::null) return true;
  // An empty object counts as a unit on the content road alone; on the other two it is a type
  // error like any other non-null value.
  if (r.content_rules() && v.kind == Kind::object && v.size == 0) return true;
  return r.invalid_type(v, "unit");
}

// `unit` must be as long as `words`, since the index found in one is used in the other. A
// successful read of an object must be followed by `end_word`, because on the text road the
// members after the first have not been looked at here.
bool begin_word(const Value& v, Reader& r, std::span<const std::string_view> words, std::span<const std::uint8_t> unit,
                int& index, const Value*& payload) {
  payload = nullptr;
  switch (v.kind) {
    case Kind::error:
      return r.syntax_error();
    case Kind::string:
      index = find_key(words, v.string(), 0);
      if (index < 0) return r.fail_at(unknown_variant(v.string(), words), v.end);
      return true;
    case Kind::object: {
      if (r.from_text()) {
        // Read from text, the word's object is taken apart as it is read: an empty one has no word
        // where a value was expected.
        if (v.size == 0) {
          if (v.incomplete) return r.syntax_error();
          return r.fail_at("expected value", v.end);
        }
      } else if (v.size != 1) {
        // Buffered and parsed values are judged as a whole, so a wrong member count is refused
        // before the word is looked up. On the text road extra members wait for `end_word`, and an
        // error in the word or its payload is reported ahead of them.
        return r.fail("invalid value: map, expected map with a single key");
      }
      // Both branches above have ruled out an empty object, so the first member exists.
      const Member& m = v.members[0];
      index = find_key(words, m.key, 0);
      if (index < 0) return r.fail_at(unknown_variant(m.key, words), m.key_end);
      payload = &m.value;
      // For a word that carries nothing, the payload is checked here. That is why `read_external`
      // and `Words` need not look at it again.
      if (unit[static_cast<std::size_t>(index)] && !read_unit(m.value, r)) return false;
      return true;
    }
    default:
      // The position is just past the first byte of the value, not past its end: a number starting
      // at offset 0 is reported at 1 however many digits it has.
      if (r.from_text()) return r.fail_at("expected value", v.begin + 1);
      return r.invalid_type(v, "string or map");
  }
}

// Off the text road `begin_word` has already insisted on exactly one member, and a bare string has
// nothing after it, so in both cases there is nothing left to check.
bool end_word(const Value& v, Reader& r) {
  if (!r.from_text() || v.kind != Kind::object) return true;
  if (v.size > 1 || v.incomplete) {
    std::uint32_t after = r.skip_space(v.members[0].value.end);
    char c = r.byte_at(after);
    // Tells broken text from a surplus member. In `{"a":null,"b":1}` the first value ends at
    // offset 9, where the comma stands, so "expected value" is reported at 9. If the text has run
    // out, or a lone member is followed by its brace, the parser's error is the right one to give.
    if (c == '\0' || (v.size == 1 && c == '}')) return r.syntax_error();
    return r.fail_at("expected value", after);
  }
  return true;
}

// Unlike `begin_word` this does not take the `{"word": null}` form; a tag has to be a plain
// string, or an index on the content road.
bool read_identifier(const Value& v, Reader& r, std::span<const std::string_view> words, int& index) {
  if (v.kind == Kind::error) return r.syntax_error();
  if (v.kind == Kind::string) {
    index = find_key(words, v.string(), 0);
    if (index < 0) return r.fail_at(unknown_variant(v.string(), words), v.end);
    return true;
  }
  if (r.content_rules() && v.kind == Kind::unsigned_integer) {
    // With three words, 2 picks the third and 3 is refused. Comparing as unsigned before the cast
    // to int keeps huge numbers from wrapping into range.
    if (v.unsigned_value < words.size()) {
      index = static_cast<int>(v.unsigned_value);
      return true;
    }
    return r.fail("invalid value: integer `" + std::to_string(v.unsigned_value) +
                  "`, expected variant index 0 <= i < " + std::to_string(words.size()));
  }
  return r.invalid_type(v, "variant identifier");
}

// The array must hold more than `taken` elements, as the first surplus one is looked up for its
// position. For `[1,2,3]` with two taken, that element begins at offset 5 and the error is placed
// at 6.
bool too_many_elements(const Value& v, Reader& r, std::size_t taken) {
  if (r.from_text()) return r.fail_at("trailing characters", v.items[taken].begin + 1);
  std::string n = std::to_string(v.size);
  if (r.content_rules()) return r.fail("invalid length " + n + ", expected " + elements_in_sequence(taken));
  return r.fail("invalid length " + n + ", expected fewer elements in array");
}

namespace {

Taken read_json_text(const Value& v, Reader& r, void* field, FieldOptions, std::string_view) {
  // Reading through an optional lets null become none; reading straight into `Raw` would store the
  // text "null" instead. The field options and the refusal are not consulted for this field type.
  std::optional<Raw> raw;
  if (!json::read(v, r, raw)) return Taken::refused;
  *static_cast<std::optional<std::string>*>(field) =
      raw ? std::optional<std::string>(std::move(raw->text)) : std::nullopt;
  return Taken::yes;
}
void write_json_text(Writer& w, const void* field) {
  const auto& text = *static_cast<const std::optional<std::string>*>(field);
  if (text)
    json::write(w, Raw{*text});
  else
    w.null();
}
bool empty_json_text(const void* field) { return !static_cast<const std::optional<std::string>*>(field)->has_value(); }

}  // namespace

// The `extern` declaration in the header gives this constant external linkage; a namespace-scope
// const is otherwise local to its source file. The last entry is null because the field cannot
// hold a refusal, so `read_object` fails the record when it is missing and required.
const FieldType json_text_type{&read_json_text, &write_json_text, &empty_json_text, nullptr};

void RecordCore::add_field(std::string_view key, FieldOptions options, const FieldType* type, MemberRef member,
                           MemberLocator locate) {
  // `read_object` tracks each field with one bit of a 64-bit mask, so a 65th field would need a
  // shift past the width of the type.
  if (fields_.size() >= 64) throw std::logic_error("json::Record: more than 64 fields");
  keys_.push_back(key);
  fields_.push_back({options, type, member, locate, {}});
}

// Applies to the field added last, so it has to follow its `add_field` call directly.
void RecordCore::set_refusal(std::string_view sentence) {
  if (fields_.empty()) throw std::logic_error("json::Record: a refusal before any field");
  fields_.back().refusal = sentence;
}

void RecordCore::drop(std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const auto at = std::ranges::find(keys_, key);
    if (at == keys_.end()) continue;
    // `keys_` and `fields_` are parallel, so both lose the same position. The field goes first
    // because its index is worked out from `at`, which erasing the key invalidates.
    fields_.erase(fields_.begin() + (at - keys_.begin()));
    keys_.erase(at);
  }
}

// The sentence for field i when it is missing: its own refusal, the record's for missing fields,
// else `fallback`.
std::string RecordCore::missing_sentence(std::size_t i, std::string fallback) const {
  if (!fields_[i].refusal.empty()) return std::string(fields_[i].refusal);
  if (missing_refusal_) return missing_refusal_(keys_[i]);
  return fallback;
}

bool RecordCore::read_shape(const Value& v, Reader& r, void* out, bool allow_array) const {
  if (v.kind == Kind::object) return read_object(v, r, out);
  // A flattened member is fed from keys the record does not know, and an array has no keys, so
  // such a record is refused as an array even where arrays are allowed.
  if (v.kind == Kind::array && allow_array && !flatten_.type) return read_array(v, r, out);
  return r.invalid_type(v, expecting_);
}

// Members are taken in the order they stand in the object, missing fields are looked for
// afterwards, and the flattened member comes last. The first refusal returns at once, and `out`
// may by then hold some of the fields.
bool RecordCore::read_object(const Value& v, Reader& r, void* out) const {
  std::uint64_t seen = 0;
  std::uint64_t absent = 0;  // given, but as good as not
  std::vector<Member> rest;
  int expected = 0;
  for (const Member& m : v.object_members()) {
    int i = find_key(keys_, m.key, expected);
    // From here on a write-only key is handled like an unknown one: it goes to the flattened
    // member, is refused, or is skipped, depending on the record.
    if (i >= 0 && fields_[static_cast<std::size_t>(i)].options.has(write_only)) i = -1;
    if (i < 0) {
      if (flatten_.type) {
        rest.push_back(m);
      } else if (unknown_ == Unknown::refuse) {
        r.fail(unknown_field(m.key, keys_));
        r.settle_position(m.key_end, '}');
        return false;
      }
      continue;
    }
    expected = i + 1;
    std::uint64_t bit = std::uint64_t{1} << i;
    // A value that counted as absent still counts as given here, so a second appearance of its key
    // is refused unless the record lets the last one win.
    if (((seen | absent) & bit) && repeated_ == Repeated::refuse) {
      r.fail(duplicate_field(keys_[static_cast<std::size_t>(i)]));
      r.settle_position(m.key_end, '}');
      return false;
    }
    const Field& f = fields_[static_cast<std::size_t>(i)];
    switch (f.type->read(m.value, r, f.in(out), f.options, f.refusal)) {
      case Taken::yes:
        seen |= bit;
        absent &= ~bit;
        break;
      case Taken::absent:
        // When repeats are allowed, the later value decides: one that counts as absent after a
        // good one clears the `seen` bit, so a required field is treated as missing again.
        seen &= ~bit;
        absent |= bit;
        break;
      case Taken::refused:
        r.settle_position(m.value.end, '}');
        return false;
    }
  }
  // Checked only after the members that were parsed have been read, so a bad field ahead of the
  // break is reported before the syntax error. It comes before the search for missing fields,
  // because those keys might have stood in the part that was not parsed.
  if (v.incomplete) return r.syntax_error();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (seen & (std::uint64_t{1} << i)) continue;
    const Field& f = fields_[i];
    if (f.options.has(optional) || f.options.has(defaulted) || f.options.has(write_only)) continue;
    // An ordinary field fails the record. A field that can hold a refusal stores the sentence
    // instead, and the reading goes on.
    if (!f.type->hold) return r.fail_at(missing_field(keys_[i]), v.end);
    f.type->hold(f.in(out), missing_sentence(i, missing_field(keys_[i])));
  }
  if (flatten_.type) {
    // Builds an object out of the leftover members. It points into `rest`, which therefore must
    // not change or go away until the flattened read has returned.
    Value content;
    content.kind = Kind::object;
    content.members = rest.data();
    content.size = static_cast<std::uint32_t>(rest.size());
    content.begin = v.begin;
    content.end = v.end;
    bool ok;
    {
      Reader::ContentScope scope(r);
      ok = flatten_.type->read(content, r, flatten_.locate(out, flatten_.member));
    }
    // Must come after the scope has closed: `settle_position` acts only on the text road, and the
    // inner read dropped its offsets. An error inside the flattened member is thus placed at the
    // end of the whole object.
    if (!ok) r.settle_position(v.end, '}');
    return ok;
  }
  return true;
}

// Elements belong to fields by position. A field beyond the last element passes only if it is
// `defaulted`; `optional` is not enough here.
bool RecordCore::read_array(const Value& v, Reader& r, void* out) const {
  auto elements = v.elements();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    if (i < elements.size()) {
      // A value that counts as absent is accepted in an array: the element used up its place and
      // the field keeps what it had.
      if (f.type->read(elements[i], r, f.in(out), f.options, f.refusal) == Taken::refused) {
        r.settle_position(elements[i].end, ']');
        return false;
      }
      continue;
    }
    if (v.incomplete) return r.syntax_error();
    if (f.options.has(defaulted)) continue;
    // The length given is the index of the field that found no element. With two required fields
    // and `["x"]` that is 1, as in "invalid length 1, expected struct Project with 2 elements".
    return r.fail_at("invalid length " + std::to_string(i) + ", expected " + expecting_ + with_elements(fields_.size()),
                     v.end);
  }
  if (elements.size() > fields_.size()) return too_many_elements(v, r, fields_.size());
  if (v.incomplete) return r.syntax_error();
  return true;
}

// Goes through the fields, not the arguments, so the first failure follows declared order and
// unknown keys are never looked at. Arguments that are not an object have no keys, so every
// required field counts as missing.
std::optional<ArgsError> RecordCore::read_args(const Value& args, std::string_view command, void* out) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    const Value* v = args.kind == Kind::object ? args.find(keys_[i]) : nullptr;
    if (v) {
      // A reader per field keeps the reason of one field apart from the others. It has no
      // document, so the reason never has a position.
      Reader r(Road::value);
      const Taken taken = f.type->read(*v, r, f.in(out), f.options, f.refusal);
      if (taken == Taken::yes) continue;
      if (taken == Taken::refused) return ArgsError{std::string(keys_[i]), r.reason(), std::string(f.refusal)};
    }
    // Reached when the key is missing and also when its value counted as absent, so an empty
    // trimmed text for a required field is reported as a missing key.
    if (f.options.has(optional) || f.options.has(defaulted)) continue;
    std::string reason = "command " + std::string(command) + " missing required key " + std::string(keys_[i]);
    if (f.type->hold) {
      f.type->hold(f.in(out), missing_sentence(i, reason));
      continue;
    }
    // The empty fallback matters: with no sentence of the record's own, `ArgsError::message`
    // builds the standard wording from the key and the reason.
    return ArgsError{std::string(keys_[i]), std::move(reason), missing_sentence(i, "")};
  }
  return std::nullopt;
}

// Writes into an object the caller has already opened, in declared order, so the same code serves
// a record with braces and one written inside a tag's object.
void RecordCore::write_fields(Writer& w, const void* x) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    if (f.options.has(read_only)) continue;
    if (f.options.has(omit_empty) && f.type->empty(f.in(x))) continue;
    w.key(keys_[i]);
    f.type->write(w, f.in(x));
  }
  // The flattened member's keys land in the same object, after the record's own. The cast is there
  // because the locator takes a non-const pointer; the member found is then only read.
  if (flatten_.type) flatten_.type->write_fields(w, flatten_.locate(const_cast<void*>(x), flatten_.member));
}

// The four vectors stay parallel, so one index names a word, its unit flag and its alternative.
// `all_unit_` marks each word as carrying nothing, for reading an adjacent tag, where the content
// stands under a key of its own.
void UnionCore::add(std::string_view word, UnionShape shape, const UnionAltType* type,
                    std::optional<RecordCore> record) {
  words_.push_back(word);
  unit_.push_back(shape == UnionShape::unit ? 1 : 0);
  all_unit_.push_back(1);
  alts_.push_back({shape, type, std::move(record), {}});
}

void UnionCore::set_unit_name(std::string_view word, std::string_view variant_name) {
  std::string name(variant_name.empty() ? word : variant_name);
  // Only a default name is changed, and only if it starts with an ASCII lower-case letter: word
  // `none` in a union named `Mode` gives "unit variant Mode::None". A name passed in is used as it
  // stands.
  if (variant_name.empty() && !name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  alts_.back().unit_expecting = "unit variant " + std::string(name_) + "::" + name;
}

bool UnionCore::read(const Value& v, Reader& r, void* out) const {
  switch (tagging_) {
    case Tagging::external:
      return read_external(v, r, out);
    case Tagging::internal:
      return read_internal(v, r, out);
    case Tagging::adjacent:
      return read_adjacent(v, r, out);
    case Tagging::untagged:
      return read_untagged(v, r, out);
  }
  return false;
}

bool UnionCore::read_variant(std::size_t word, const Value& content, Reader& r, void* out) const {
  // The position comes from the caller here, not from a lookup among the words, so it is checked.
  // A bad one is a programming error and throws instead of failing the reader.
  if (word >= alts_.size()) throw std::logic_error("json::Union: no word at that position in " + std::string(name_));
  return read_adjacent_content(word, content, r, out);
}

void UnionCore::no_word() const {
  throw std::logic_error("json::Union: a variant without a word in " + std::string(name_));
}

// The first alternative that says it holds the value wins, so two words over the same type in a
// `std::variant` would both be written as the first one. `Newtype` wrappers give them distinct
// types.
std::size_t UnionCore::alt_held(const void* x) const {
  for (std::size_t i = 0; i < alts_.size(); ++i) {
    if (alts_[i].type->holds(x)) return i;
  }
  no_word();
}

// Used when the union is a kind with a payload: the enumerator's number is taken as the index, so
// the enum's values must count from 0 in the order the words were added.
std::size_t UnionCore::checked_alt(std::size_t i) const {
  if (i >= alts_.size()) no_word();
  return i;
}

void UnionCore::write(Writer& w, const void* x, std::size_t i) const {
  const Alt& a = alts_[i];
  switch (tagging_) {
    case Tagging::external:
      if (a.shape == UnionShape::unit) {
        w.string(words_[i]);
      } else {
        w.begin_object();
        w.key(words_[i]);
        a.write(w, x);
        w.end_object();
      }
      return;
    case Tagging::internal:
      w.begin_object();
      // `write_fields` adds the tag and the variant's members to the object opened here, so a
      // variant must not write braces of its own in this form.
      write_fields(w, x, i);
      w.end_object();
      return;
    case Tagging::adjacent:
      w.begin_object();
      w.key(tag_);
      w.string(words_[i]);
      if (a.shape != UnionShape::unit) {
        w.key(content_);
        a.write(w, x);
      }
      w.end_object();
      return;
    case Tagging::untagged:
      if (a.shape == UnionShape::unit)
        w.null();
      else
        a.write(w, x);
      return;
  }
}

void UnionCore::write_fields(Writer& w, const void* x, std::size_t i) const {
  w.key(tag_);
  w.string(words_[i]);
  alts_[i].write_fields(w, x);
}

// A variant's content as the word form gives it ({"word": content}).
bool UnionCore::read_payload(std::size_t i, const Value& payload, Reader& r, void* out) const {
  // Off the text road the shape of a struct variant's payload is checked before its record sees
  // it. An array is then taken on the content road but refused on the value road. On the text road
  // the record itself judges the payload.
  const Alt& a = alts_[i];
  if (a.shape != UnionShape::fields || r.from_text()) return a.read(payload, r, out, true, i);
  if (payload.kind == Kind::object || (payload.kind == Kind::array && r.content_rules())) {
    return a.read(payload, r, out, true, i);
  }
  return r.invalid_type(payload, "struct variant");
}

bool UnionCore::read_external(const Value& v, Reader& r, void* out) const {
  int index = -1;
  const Value* payload = nullptr;
  if (!begin_word(v, r, words_, unit_, index, payload)) return false;
  auto i = static_cast<std::size_t>(index);
  const Alt& a = alts_[i];
  if (a.shape == UnionShape::unit) {
    // `begin_word` has already checked what came with the word. This call only stores the
    // alternative, and the value passed along is not looked at.
    a.read(v, r, out, true, i);
  } else if (!payload) {
    return r.fail(a.shape == UnionShape::newtype ? "invalid type: unit variant, expected newtype variant"
                                                 : "invalid type: unit variant, expected struct variant");
  } else if (!read_payload(i, *payload, r, out)) {
    return false;
  }
  // Runs after the payload so that an error inside it is reported before a surplus member. `out`
  // already holds the variant at this point, even if this check then fails.
  return end_word(v, r);
}

// The variant named by word `i`, read from what the tag left, always from buffered content.
bool UnionCore::read_variant_content(std::size_t i, const Value& rest, Reader& r, void* out) const {
  Reader::ContentScope scope(r);
  const Alt& a = alts_[i];
  if (a.shape == UnionShape::unit) {
    // A unit variant ignores its content when read, so leftover elements must be caught here:
    // `["none", 1]` leaves one and is refused. Leftover members of an object are passed over.
    if (rest.kind == Kind::array && rest.size > 0) {
      return r.fail("invalid length " + std::to_string(rest.size) + ", expected 0 elements in sequence");
    }
  }
  return a.read(rest, r, out, true, i);
}

// The tag may stand anywhere in an object, so the other members are set aside until the whole
// object has been scanned. In an array the word must come first. Errors in the variant's content
// are raised on the content road and usually leave without a position, for an enclosing container
// to settle.
bool UnionCore::read_internal(const Value& v, Reader& r, void* out) const {
  if (v.kind != Kind::object && v.kind != Kind::array) {
    return r.invalid_type(v, "internally tagged enum " + std::string(name_));
  }
  int index = -1;
  Value rest;
  rest.begin = v.begin;
  rest.end = v.end;
  std::vector<Member> members;
  if (v.kind == Kind::object) {
    bool tagged = false;
    for (const Member& m : v.object_members()) {
      if (m.key != tag_) {
        members.push_back(m);
        continue;
      }
      if (tagged) {
        r.fail(duplicate_field(tag_));
        r.settle_position(m.key_end, '}');
        return false;
      }
      tagged = true;
      if (!read_identifier(m.value, r, words_, index)) {
        r.settle_position(m.value.end, '}');
        return false;
      }
    }
    // A break in the text is reported before a missing tag, because the tag might have stood in
    // the part that was not parsed.
    if (v.incomplete) return r.syntax_error();
    if (!tagged) return r.fail_at(missing_field(tag_), v.end);
    rest.kind = Kind::object;
    // Points into the local vector, which lives until the variant has been read at the end of this
    // method.
    rest.members = members.data();
    rest.size = static_cast<std::uint32_t>(members.size());
  } else {
    if (v.size == 0) {
      if (v.incomplete) return r.syntax_error();
      return r.fail_at(missing_field(tag_), v.end);
    }
    if (!read_identifier(v.items[0], r, words_, index)) {
      r.settle_position(v.items[0].end, ']');
      return false;
    }
    if (v.incomplete) return r.syntax_error();
    rest.kind = Kind::array;
    // Shares the storage of the original array and only steps over the word; the empty array was
    // refused above, so the size cannot go below zero.
    rest.items = v.items + 1;
    rest.size = v.size - 1;
  }
  return read_variant_content(static_cast<std::size_t>(index), rest, r, out);
}

// In an object the tag and content may come in either order. Content after the tag is read at
// once; content before it waits in `held` until the word is known. Other keys are skipped. The
// array form has a fixed order and always needs both elements, even for a variant that carries
// nothing.
bool UnionCore::read_adjacent(const Value& v, Reader& r, void* out) const {
  std::string expecting = "adjacently tagged enum " + std::string(name_);
  if (v.kind == Kind::array) {
    auto elements = v.elements();
    if (elements.empty() && !v.incomplete) return r.fail_at("invalid length 0, expected " + expecting, v.end);
    if (elements.empty()) return r.syntax_error();
    int index = -1;
    if (!read_identifier(elements[0], r, words_, index)) {
      r.settle_position(elements[0].end, ']');
      return false;
    }
    if (elements.size() < 2) {
      if (v.incomplete) return r.syntax_error();
      return r.fail_at("invalid length 1, expected " + expecting, v.end);
    }
    if (!read_adjacent_content(static_cast<std::size_t>(index), elements[1], r, out)) {
      r.settle_position(elements[1].end, ']');
      return false;
    }
    if (elements.size() > 2) return too_many_elements(v, r, 2);
    if (v.incomplete) return r.syntax_error();
    return true;
  }
  if (v.kind != Kind::object) return r.invalid_type(v, expecting);
  int index = -1;
  const Value* held = nullptr;
  bool done = false;
  for (const Member& m : v.object_members()) {
    bool is_tag = m.key == tag_;
    bool is_content = !is_tag && m.key == content_;
    if (!is_tag && !is_content) continue;
    // `done` is needed beside `held` because content read straight away is never held, and a
    // second content key after it must still be refused.
    if ((is_tag && index >= 0) || (is_content && (held || done))) {
      r.fail(duplicate_field(is_tag ? tag_ : content_));
      r.settle_position(m.key_end, '}');
      return false;
    }
    if (is_tag) {
      const Value* unused = nullptr;
      // With `all_unit_` the tag may be a string or `{"word": null}`, and a word with a payload is
      // refused here whatever its variant carries.
      if (!begin_word(m.value, r, words_, all_unit_, index, unused) || !end_word(m.value, r)) {
        r.settle_position(m.value.end, '}');
        return false;
      }
      if (held) {
        bool ok;
        {
          Reader::ContentScope scope(r);
          ok = read_adjacent_content(static_cast<std::size_t>(index), *held, r, out);
        }
        if (!ok) {
          // The content stood earlier in the text and its own offsets were dropped by the scope,
          // so the error is placed after the tag's value, where the reading stands.
          r.settle_position(m.value.end, '}');
          return false;
        }
        done = true;
      }
    } else if (index >= 0) {
      if (!read_adjacent_content(static_cast<std::size_t>(index), m.value, r, out)) {
        r.settle_position(m.value.end, '}');
        return false;
      }
      done = true;
    } else {
      held = &m.value;
    }
  }
  if (v.incomplete) return r.syntax_error();
  if (index < 0) return r.fail_at(missing_field(tag_), v.end);
  // A variant that carries nothing may leave out the content key. Its read ignores the value
  // passed and just stores the alternative.
  if (!done) {
    const Alt& a = alts_[static_cast<std::size_t>(index)];
    if (a.shape != UnionShape::unit) return r.fail_at(missing_field(content_), v.end);
    Value null_value;
    a.read(null_value, r, out, false, static_cast<std::size_t>(index));
  }
  return true;
}

// The content beside the tag. A variant that carries nothing takes null alone, on every road.
bool UnionCore::read_adjacent_content(std::size_t i, const Value& content, Reader& r, void* out) const {
  const Alt& a = alts_[i];
  // The unit read does not look at its content, so anything but null has to be refused before it.
  // Passing false for `arrays` below leaves it to the variant's record whether an array is taken.
  if (a.shape == UnionShape::unit && content.kind != Kind::null) return r.invalid_type(content, a.unit_expecting);
  return a.read(content, r, out, false, i);
}

bool UnionCore::read_untagged(const Value& v, Reader& r, void* out) const {
  // Without this check, broken text would make the attempts fail one by one and end in the "did
  // not match any variant" sentence, hiding the syntax error.
  if (r.from_text() && incomplete(v)) return r.syntax_error();
  for (std::size_t i = 0; i < alts_.size(); ++i) {
    const Alt& a = alts_[i];
    // Each attempt gets a reader of its own, so a failed one leaves no error behind in `r`.
    // Declared order matters: an alternative of type double takes whole numbers too, so placed
    // before an integer it would win for 5.
    Reader attempt(Road::content);
    if (a.shape == UnionShape::unit) {
      // Tested here because a unit read succeeds whatever the value is and would otherwise match
      // everything. An empty object does not count as null for this form.
      if (v.kind != Kind::null) continue;
    }
    if (a.read(v, attempt, out, false, i)) return true;
  }
  return r.fail("data did not match any variant of untagged enum " + std::string(name_));
}

}  // namespace detail
}  // namespace morvik::json
