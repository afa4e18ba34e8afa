#pragma once
// Typed reading of JSON: records, word enumerations, tagged unions, lists, maps and scalars, with the
// error sentences of one well-known family of typed deserialisers ("missing field `name` at line 3
// column 5", "invalid type: null, expected a sequence", "unknown variant `gemini`, expected one of
// `claude`, `codex`, `github`", …).
//
// Three roads lead into one set of readers:
//   - text: the bytes of a file or a line; errors end with " at line L column C", repeated keys reach
//     the records (which refuse them by default), and a record error met before a syntax error is
//     the one reported;
//   - value: an already parsed value (parsed with Keys::last_wins, as command arguments and host
//     calls are); no position;
//   - content: a value buffered while an enclosing record's tag was matched (or a stored offer read
//     from an inbox line); no position, repeated keys kept, and three rules differ from the value
//     road: a too-long array says "expected N elements in sequence" instead of "expected fewer
//     elements in array", `{}` stands for a unit word as well as null, and a whole number can pick
//     a variant by its index where a tag is read.
//
// A type becomes readable and writable by declaring, next to it (found by argument-dependent
// lookup), a function returning its codec; the header needs only common/json/fwd.hpp for that:
//
//   const json::Record<Project>& json_codec(json::Tag<Project>);        // in the header
//
//   const json::Record<Project>& json_codec(json::Tag<Project>) {       // in the .cpp
//     static const auto codec = json::record<Project>("Project")
//         .field("name", &Project::name)                               // required
//         .field("repositories", &Project::repositories, json::defaulted)
//         .field("archived", &Project::archived, json::defaulted | json::omit_empty)
//         .array_form();                                              // also [name, repositories, …]
//     return codec;
//   }
//
// Then json::read_text<Project>(bytes), json::read_value<Project>(value),
// json::read_content<Project>(value) and json::write_text(project, json::Layout::pretty). Word
// enumerations use Words<E>, tagged unions use Union<V> (external, internal, adjacent, untagged)
// over a std::variant or over a Kinded kind and payload, a struct that stands for its one value
// uses Newtype<T, F>, and a command's arguments are read with read_args(record, args, command).
// Nullable values are std::optional<T> (null and absence are none); a free value is json::Raw, or
// nlohmann::ordered_json through common/json/nlohmann.hpp.
//
// Codecs are built once and are immutable afterwards, so they are safe to share between threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"

namespace morvik::json {

enum class Road : std::uint8_t { text, value, content };

// The state of one typed reading: its road and, once something failed, the error. Readers return
// false on failure after setting the error; the first error ends the reading.
class Reader {
 public:
  explicit Reader(Road road, const Document* doc = nullptr) : road_(road), doc_(doc) {}

  Road road() const { return road_; }
  bool from_text() const { return road_ == Road::text; }
  bool content_rules() const { return road_ == Road::content; }

  // Fails without a position (an enclosing record reading from text gives it one).
  bool fail(std::string message);
  // Fails at a byte offset of the text; off the text road the offset is dropped.
  bool fail_at(std::string message, std::uint32_t offset);
  // "invalid type: FOUND, expected EXPECTED" at the place the found value puts it.
  bool invalid_type(const Value& found, std::string_view expected);
  // "invalid value: FOUND, expected EXPECTED", after the value.
  bool invalid_value(const Value& found, std::string_view expected);
  // The offset of the first byte at or after `offset` that is not white space, and the byte there
  // (0 past the end). Only on the text road.
  std::uint32_t skip_space(std::uint32_t offset) const;
  char byte_at(std::uint32_t offset) const;
  // The syntax error that stopped the parse of the text (a value of Kind::error, or an unfinished
  // container, was reached).
  bool syntax_error();
  // Gives a positionless error the position the reader stood at: after `last`, past white space,
  // and past `closer` when it follows (in a list, past a following comma and its white space).
  void settle_position(std::uint32_t last, char closer);

  bool failed() const { return failed_; }
  // The error sentence, with " at line L column C" when it has a position.
  std::string message() const;
  // The error sentence alone.
  const std::string& reason() const { return error_; }

  // Switches to the content road for buffered reading; restores the road when it goes.
  class ContentScope {
   public:
    explicit ContentScope(Reader& r) : r_(r), saved_(r.road_) { r.road_ = Road::content; }
    ~ContentScope() { r_.road_ = saved_; }
    ContentScope(const ContentScope&) = delete;
    ContentScope& operator=(const ContentScope&) = delete;

   private:
    Reader& r_;
    Road saved_;
  };

 private:
  Road road_;
  const Document* doc_;
  bool failed_ = false;
  std::string error_;
  std::int64_t offset_ = -1;
};

template <class T>
struct Tag {};

// How a type is read and written. Built-in types have their own specialisations; any other type is
// served by the codec that `json_codec(Tag<T>)` (found by argument-dependent lookup) returns: a
// Record, Words or Union, or anything with the same read/write members.
//
// Such a codec may also say when a value counts as empty for `omit_empty` (a `bool empty(const T&)`
// member); without one, a value never does.
template <class T>
struct Codec {
  static bool read(const Value& v, Reader& r, T& out) { return json_codec(Tag<T>{}).read(v, r, out); }
  static void write(Writer& w, const T& x) { json_codec(Tag<T>{}).write(w, x); }
  static bool empty(const T& x) {
    if constexpr (requires { json_codec(Tag<T>{}).empty(x); })
      return json_codec(Tag<T>{}).empty(x);
    else
      return false;
  }
};

// For a type that argument-dependent lookup cannot tie to its codec (an alias of std::variant of
// standard types, say), specialise Codec with the function that returns the codec:
//   template <> struct json::Codec<Count> : json::CodecFrom<count_codec> {};
template <auto codec_function>
struct CodecFrom {
  template <class T>
  static bool read(const Value& v, Reader& r, T& out) {
    return codec_function().read(v, r, out);
  }
  template <class T>
  static void write(Writer& w, const T& x) {
    codec_function().write(w, x);
  }
  template <class T>
  static bool empty(const T&) {
    return false;
  }
};

// Reads `v` into `out` by T's codec. Every nested read goes through here.
template <class T>
bool read(const Value& v, Reader& r, T& out) {
  if (v.kind == Kind::error) [[unlikely]]
    return r.syntax_error();
  return Codec<T>::read(v, r, out);
}

template <class T>
void write(Writer& w, const T& x) {
  Codec<T>::write(w, x);
}

namespace detail {

// "null", "boolean `true`", "integer `-1`", "floating point `2.0`", "string \"x\"", "sequence", "map".
std::string found(const Value& v);
// A float as the messages write it: shortest round trip, ".0" kept, exponent form outside
// 1e-5 <= |x| < 1e16 ("1e21", "1.5e-7").
std::string float_text(double value);
// A string as the messages quote it: in double quotes, with \" \\ \t \n \r \0 and \u{hex} for what
// does not print and for combining marks.
std::string quoted_for_message(std::string_view text);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
std::string unknown_variant(std::string_view word, std::span<const std::string_view> words);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "N elements in sequence" / "1 element in sequence".
std::string elements_in_sequence(std::size_t n);
// " with N elements" / " with 1 element".
std::string with_elements(std::size_t n);
// Whether a value holds a syntax error somewhere inside it (only on the text road).
bool incomplete(const Value& v);

// Finds `key` among `keys`: the expected slot first (members usually come in declared order), then
// a scan. -1 when absent. Compares in place.
int find_key(std::span<const std::string_view> keys, std::string_view key, int expected);

// Word rules shared by word enumerations and externally tagged unions. `unit[i]` is non-zero when word i
// carries nothing. On success `index` names the word and `payload` the value that came with it (null
// for a bare string). For a unit word the payload has already been checked.
bool begin_word(const Value& v, Reader& r, std::span<const std::string_view> words, std::span<const std::uint8_t> unit,
                int& index, const Value*& payload);
// After the payload was read: on the text road, refuses members after the one word ("expected value").
bool end_word(const Value& v, Reader& r);
// A tag read as a variant identifier: a string naming a word, or on the content road its index.
bool read_identifier(const Value& v, Reader& r, std::span<const std::string_view> words, int& index);
// A unit word's value: null, or on the content road an empty object too.
bool read_unit(const Value& v, Reader& r);
// The message for an array with elements left over once `taken` of `total` were read.
bool too_many_elements(const Value& v, Reader& r, std::size_t taken);

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;
template <class T>
constexpr bool is_expected = false;
template <class T>
constexpr bool is_expected<std::expected<T, std::string>> = true;

// Trims `text` of white space in place; false when nothing is left.
bool trim_text(std::string& text);

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Scalars, lists and maps.

template <>
struct Codec<std::string> {
  static bool read(const Value& v, Reader& r, std::string& out) {
    if (v.kind != Kind::string) return r.invalid_type(v, "a string");
    out.assign(v.string_data, v.size);
    return true;
  }
  static void write(Writer& w, const std::string& x) { w.string(x); }
  static bool empty(const std::string& x) { return x.empty(); }
};

template <>
struct Codec<bool> {
  static bool read(const Value& v, Reader& r, bool& out) {
    if (v.kind != Kind::boolean) return r.invalid_type(v, "a boolean");
    out = v.boolean_value;
    return true;
  }
  static void write(Writer& w, bool x) { w.boolean(x); }
  static bool empty(bool x) { return !x; }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
  constexpr bool u = std::is_unsigned_v<I>;
  switch (sizeof(I)) {
    case 1:
      return u ? "u8" : "i8";
    case 2:
      return u ? "u16" : "i16";
    case 4:
      return u ? "u32" : "i32";
    default:
      return u ? "u64" : "i64";
  }
}
}  // namespace detail

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) struct Codec<I> {
  static bool read(const Value& v, Reader& r, I& out) {
    constexpr auto name = detail::integer_name<I>();
    if (v.kind == Kind::unsigned_integer) {
      if (v.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return r.invalid_value(v, name);
      out = static_cast<I>(v.unsigned_value);
      return true;
    }
    if (v.kind == Kind::negative_integer) {
      if constexpr (std::is_unsigned_v<I>) {
        return r.invalid_value(v, name);
      } else {
        if (v.negative_value < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
          return r.invalid_value(v, name);
        out = static_cast<I>(v.negative_value);
        return true;
      }
    }
    return r.invalid_type(v, name);
  }
  static void write(Writer& w, I x) {
    if constexpr (std::is_unsigned_v<I>)
      w.number(static_cast<std::uint64_t>(x));
    else
      w.number(static_cast<std::int64_t>(x));
  }
  static bool empty(I) { return false; }
};

template <>
struct Codec<double> {
  static bool read(const Value& v, Reader& r, double& out) {
    switch (v.kind) {
      case Kind::unsigned_integer:
        out = static_cast<double>(v.unsigned_value);
        return true;
      case Kind::negative_integer:
        out = static_cast<double>(v.negative_value);
        return true;
      case Kind::floating:
        out = v.float_value;
        return true;
      default:
        return r.invalid_type(v, "f64");
    }
  }
  static void write(Writer& w, double x) { w.number(x); }
  static bool empty(double) { return false; }
};

// Absent or null is none; anything else is what T takes.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(const Value& v, Reader& r, std::optional<T>& out) {
    if (v.kind == Kind::null) {
      out.reset();
      return true;
    }
    return json::read(v, r, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& x) {
    if (x)
      json::write(w, *x);
    else
      w.null();
  }
  static bool empty(const std::optional<T>& x) { return !x.has_value(); }
};

// A value, or the sentence that refused it. Read as T (a record field of this type holds its
// refusal instead of failing, see Record::field); written as the value, or null.
template <class T>
struct Codec<std::expected<T, std::string>> {
  static bool read(const Value& v, Reader& r, std::expected<T, std::string>& out) {
    T value{};
    if (!json::read(v, r, value)) return false;
    out = std::move(value);
    return true;
  }
  static void write(Writer& w, const std::expected<T, std::string>& x) {
    if (x)
      json::write(w, *x);
    else
      w.null();
  }
  static bool empty(const std::expected<T, std::string>& x) { return !x.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(const Value& v, Reader& r, std::vector<T>& out) {
    if (v.kind != Kind::array) return r.invalid_type(v, "a sequence");
    out.clear();
    // Room for at most 1 MiB of elements up front: a short text of many empty arrays must not
    // reserve memory for as many large records.
    out.reserve(std::min<std::size_t>(v.size, std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T))));
    for (const Value& e : v.elements()) {
      if (!json::read(e, r, out.emplace_back())) {
        r.settle_position(e.end, ']');
        return false;
      }
    }
    if (v.incomplete) return r.syntax_error();
    return true;
  }
  static void write(Writer& w, const std::vector<T>& x) {
    w.begin_array();
    for (const T& e : x) json::write(w, e);
    w.end_array();
  }
  static bool empty(const std::vector<T>& x) { return x.empty(); }
};

// A free value kept whole: any JSON, held as its compact text as this toolkit's writer writes it
// (keys in their order, repeated keys kept). It is written back as that text, never read again, so
// text put in by hand must be such text (a value written by json::write_text, "null", "{}"). For the
// value as nlohmann JSON see to_ordered in common/json/nlohmann.hpp; for a parsed value,
// json::parse(raw.text).
struct Raw {
  std::string text = "null";
  bool is_null() const { return text == "null"; }
  friend bool operator==(const Raw&, const Raw&) = default;
};

template <>
struct Codec<Raw> {
  static bool read(const Value& v, Reader& r, Raw& out);
  static void write(Writer& w, const Raw& x);
  static bool empty(const Raw& x) { return x.is_null(); }
};

// How a map key is read: a string as it stands, or a word of an enumeration.
template <class K>
struct KeyCodec {
  static bool read(std::string_view key, std::uint32_t key_end, Reader& r, K& out) {
    return json_codec(Tag<K>{}).read_key(key, key_end, r, out);
  }
  static std::string_view text(const K& k) { return json_codec(Tag<K>{}).word(k); }
};
template <>
struct KeyCodec<std::string> {
  static bool read(std::string_view key, std::uint32_t, Reader&, std::string& out) {
    out.assign(key);
    return true;
  }
  static std::string_view text(const std::string& k) { return k; }
};

// A JSON object with keys of K. A key that stands twice keeps the later value. Written in the map's
// own order (an enumeration's declared order for word keys).
template <class K, class V>
struct Codec<std::map<K, V>> {
  static bool read(const Value& v, Reader& r, std::map<K, V>& out) {
    if (v.kind != Kind::object) return r.invalid_type(v, "a map");
    out.clear();
    for (const Member& m : v.object_members()) {
      K key{};
      if (!KeyCodec<K>::read(m.key, m.key_end, r, key)) {
        r.settle_position(m.key_end, '}');
        return false;
      }
      V value{};
      if (!json::read(m.value, r, value)) {
        r.settle_position(m.value.end, '}');
        return false;
      }
      out.insert_or_assign(std::move(key), std::move(value));
    }
    if (v.incomplete) return r.syntax_error();
    return true;
  }
  static void write(Writer& w, const std::map<K, V>& x) {
    w.begin_object();
    for (const auto& [k, value] : x) {
      w.key(KeyCodec<K>::text(k));
      json::write(w, value);
    }
    w.end_object();
  }
  static bool empty(const std::map<K, V>& x) { return x.empty(); }
};

// ---------------------------------------------------------------------------------------------
// Records.

// How a field is read and written. Combine with |.
struct FieldOptions {
  std::uint8_t bits = 0;
  constexpr FieldOptions operator|(FieldOptions o) const { return {static_cast<std::uint8_t>(bits | o.bits)}; }
  constexpr bool has(FieldOptions o) const { return (bits & o.bits) == o.bits && o.bits != 0; }
};
// May be absent from the object form (it keeps its default, none for std::optional); the array form
// still needs its element (null for none). A std::optional field also takes null.
inline constexpr FieldOptions optional{1};
// May be absent from the object form and left off the end of the array form; keeps the value the
// record's default constructor gives it.
inline constexpr FieldOptions defaulted{2};
// Left out when written while empty: none, an empty list, map or text, false.
inline constexpr FieldOptions omit_empty{4};
// Read but never written.
inline constexpr FieldOptions read_only{8};
// Written but passed over when read, like a key the record does not have (a value the writer
// works out afresh, such as a rank). Meant for records read by keys only.
inline constexpr FieldOptions write_only{16};
// A value the field's codec does not take counts as absent, as if its key were not there: the field
// keeps its default, or is missing when it has to be given.
inline constexpr FieldOptions lenient{32};
// For a field holding a text (std::string, or a std::optional or std::expected of one): the text
// is trimmed of white space, and a text with nothing left counts as absent.
inline constexpr FieldOptions trimmed{64};

enum class Unknown : std::uint8_t { skip, refuse };
enum class Repeated : std::uint8_t { refuse, last_wins };

// A command's argument that failed: the top-level key and the plain reason (no position), and the
// record's own sentence for it when it has one (see Record::refusal).
struct ArgsError {
  std::string key;
  std::string reason;
  std::string sentence;
  // The record's own sentence, else "invalid args `KEY` for command `NAME`: REASON".
  std::string message(std::string_view command) const;
};

namespace detail {

// What became of a field's value: taken, as good as not given (lenient or trimmed), or refused.
enum class Taken : std::uint8_t { yes, absent, refused };

// A pointer to a record's member, kept as its bytes, so that the reading of a record needs no
// template of its own.
struct MemberRef {
  alignas(std::ptrdiff_t) unsigned char bytes[sizeof(std::ptrdiff_t)];
};
template <class T, class F>
MemberRef member_ref(F T::*member) {
  static_assert(sizeof member == sizeof(MemberRef::bytes));
  MemberRef ref;
  std::memcpy(ref.bytes, &member, sizeof member);
  return ref;
}
// The member of `record` (a T) that `ref` points to (an F T::*).
template <class T, class F>
void* member_at(void* record, const MemberRef& ref) {
  F T::*member;
  std::memcpy(&member, ref.bytes, sizeof member);
  return &(static_cast<T*>(record)->*member);
}
using MemberLocator = void* (*)(void* record, const MemberRef& ref);

// How a field of one type is read and written, shared by every record with a field of that type.
// Each takes the field itself.
struct FieldType {
  Taken (*read)(const Value& v, Reader& r, void* field, FieldOptions options, std::string_view refusal);
  void (*write)(Writer& w, const void* field);
  bool (*empty)(const void* field);
  // A field held as std::expected takes `sentence` as its refusal; none for any other field.
  void (*hold)(void* field, std::string sentence);
};

template <class F>
bool trim_field(F& value) {
  if constexpr (std::is_same_v<F, std::string>)
    return trim_text(value);
  else if constexpr (std::is_same_v<F, std::optional<std::string>> ||
                     std::is_same_v<F, std::expected<std::string, std::string>>)
    return !value || trim_text(*value);
  else
    return true;
}

template <class F>
Taken read_field(const Value& v, Reader& r, void* field, FieldOptions options, std::string_view refusal) {
  F& to = *static_cast<F*>(field);
  constexpr bool held = is_expected<F>;
  const bool forgiving = options.has(lenient) || options.has(trimmed);
  if (!held && !forgiving) return json::read(v, r, to) ? Taken::yes : Taken::refused;
  if (r.from_text() && incomplete(v)) return r.syntax_error() ? Taken::yes : Taken::refused;
  // Read aside, so that a value counted as absent leaves the field as it was.
  F value{};
  Reader aside(r.road());
  if (!json::read(v, aside, value)) {
    if (options.has(lenient)) return Taken::absent;
    if constexpr (held) {
      to = std::unexpected(refusal.empty() ? aside.reason() : std::string(refusal));
      return Taken::yes;
    } else {
      r.fail(aside.reason());
      return Taken::refused;
    }
  }
  if (options.has(trimmed) && !trim_field(value)) return Taken::absent;
  to = std::move(value);
  return Taken::yes;
}
template <class F>
void write_field(Writer& w, const void* field) {
  json::write(w, *static_cast<const F*>(field));
}
template <class F>
bool empty_field(const void* field) {
  return Codec<F>::empty(*static_cast<const F*>(field));
}
template <class F>
void hold_field(void* field, std::string sentence) {
  *static_cast<F*>(field) = std::unexpected(std::move(sentence));
}
template <class F>
constexpr FieldType make_field_type() {
  if constexpr (is_expected<F>)
    return {&read_field<F>, &write_field<F>, &empty_field<F>, &hold_field<F>};
  else
    return {&read_field<F>, &write_field<F>, &empty_field<F>, nullptr};
}
template <class F>
inline constexpr FieldType field_type = make_field_type<F>();

// A free value held as its compact JSON text in a std::optional<std::string>.
extern const FieldType json_text_type;

// How a flattened member of one type is read and written.
struct FlattenType {
  bool (*read)(const Value& v, Reader& r, void* field);
  void (*write_fields)(Writer& w, const void* field);
};
template <class F>
bool read_flattened(const Value& v, Reader& r, void* field) {
  return json::read(v, r, *static_cast<F*>(field));
}
template <class F>
void write_flattened(Writer& w, const void* field) {
  json_codec(Tag<F>{}).write_fields(w, *static_cast<const F*>(field));
}
template <class F>
inline constexpr FlattenType flatten_type{&read_flattened<F>, &write_flattened<F>};

// A record's fields and rules, and its reading and writing, for a record of any type: each field
// finds its member in the record it is given.
class RecordCore {
 public:
  explicit RecordCore(std::string expecting) : expecting_(std::move(expecting)) {}

  void add_field(std::string_view key, FieldOptions options, const FieldType* type, MemberRef member,
                 MemberLocator locate);
  void set_refusal(std::string_view sentence);
  void set_missing_refusal(std::string (*sentence)(std::string_view key)) { missing_refusal_ = sentence; }
  void drop(std::initializer_list<std::string_view> keys);
  void set_array_form() { array_form_ = true; }
  void set_refuse_unknown() { unknown_ = Unknown::refuse; }
  void set_last_wins() { repeated_ = Repeated::last_wins; }
  void set_flatten(const FlattenType* type, MemberRef member, MemberLocator locate) {
    flatten_ = {type, member, locate};
  }

  bool array_form() const { return array_form_; }
  bool read_shape(const Value& v, Reader& r, void* out, bool allow_array) const;
  bool read_object(const Value& v, Reader& r, void* out) const;
  bool read_array(const Value& v, Reader& r, void* out) const;
  // Reads a command's arguments into `out`; the refusal when a field fails.
  std::optional<ArgsError> read_args(const Value& args, std::string_view command, void* out) const;
  void write_fields(Writer& w, const void* x) const;
  const std::string& expecting() const { return expecting_; }

 private:
  struct Field {
    FieldOptions options;
    const FieldType* type;
    MemberRef member;
    MemberLocator locate;
    std::string_view refusal;
    void* in(void* record) const { return locate(record, member); }
    const void* in(const void* record) const { return locate(const_cast<void*>(record), member); }
  };
  struct Flatten {
    const FlattenType* type = nullptr;
    MemberRef member{};
    MemberLocator locate = nullptr;
  };

  std::string missing_sentence(std::size_t i, std::string fallback) const;

  std::string expecting_;
  std::vector<std::string_view> keys_;
  std::vector<Field> fields_;
  Flatten flatten_;
  std::string (*missing_refusal_)(std::string_view key) = nullptr;
  bool array_form_ = false;
  Unknown unknown_ = Unknown::skip;
  Repeated repeated_ = Repeated::refuse;
};

}  // namespace detail

template <class T>
class Record {
 public:
  using value_type = T;

  // A record named in messages as "struct NAME".
  explicit Record(std::string_view name) : core_("struct " + std::string(name)) {}
  // A record that is a variant of an enumeration: "struct variant ENUM::VARIANT".
  static Record variant(std::string_view enum_name, std::string_view variant_name) {
    Record r("");
    r.core_ = detail::RecordCore("struct variant " + std::string(enum_name) + "::" + std::string(variant_name));
    return r;
  }

  // A field held as std::expected<F, std::string> is never refused by the reading: when its value is
  // refused, or it is missing and has to be given, it holds the sentence that would have refused
  // the record (its own refusal when it has one), for its reader to give where it checks it.
  template <class F>
  Record& field(std::string_view key, F T::*member, FieldOptions options = {}) {
    core_.add_field(key, options, &detail::field_type<F>, detail::member_ref(member), &detail::member_at<T, F>);
    return *this;
  }
  // The whole sentence that refuses the field added last, in place of the toolkit's wording, when an
  // argument reading (read_args) finds it missing or refuses its value, and the sentence a field held
  // as std::expected then holds.
  Record& refusal(std::string_view sentence) {
    core_.set_refusal(sentence);
    return *this;
  }
  // The sentence for a missing field without a refusal of its own, made from its key.
  Record& missing_refusal(std::string (*sentence)(std::string_view key)) {
    core_.set_missing_refusal(sentence);
    return *this;
  }
  // A free value held by the record as its compact JSON text (as json::Raw holds it), for records
  // whose callers hand such values around as text: read from any value (null gives none), written
  // as that text.
  Record& json_text_field(std::string_view key, std::optional<std::string> T::*member, FieldOptions options = {}) {
    core_.add_field(key, options, &detail::json_text_type, detail::member_ref(member),
                    &detail::member_at<T, std::optional<std::string>>);
    return *this;
  }
  // A copy of the record without the fields of `keys`, for a shorter form of the same type (one
  // written for another reader, say). Keys it does not have are passed over.
  Record without(std::initializer_list<std::string_view> keys) const {
    Record shorter = *this;
    shorter.core_.drop(keys);
    return shorter;
  }
  // The record also takes a JSON array of its fields' values in declared order.
  Record& array_form() {
    core_.set_array_form();
    return *this;
  }
  // Refuse keys the record does not have ("unknown field `k`, expected …"); by default they are
  // passed over with their values.
  Record& refuse_unknown() {
    core_.set_refuse_unknown();
    return *this;
  }
  // A key that stands twice keeps its later value, instead of refusing the record.
  Record& last_wins() {
    core_.set_last_wins();
    return *this;
  }
  // Every member that is not one of the record's own keys belongs to `member`, read after the own
  // fields are settled, from buffered content, by its own codec (a Record or an internally tagged
  // Union). The record is then read from objects only.
  template <class F>
  Record& flatten(F T::*member) {
    core_.set_flatten(&detail::flatten_type<F>, detail::member_ref(member), &detail::member_at<T, F>);
    return *this;
  }

  bool read(const Value& v, Reader& r, T& out) const { return core_.read_shape(v, r, &out, core_.array_form()); }

  // Reads with the array form allowed or not, whatever the record says (enumerations' variants read
  // from buffered content take arrays).
  bool read_shape(const Value& v, Reader& r, T& out, bool allow_array) const {
    return core_.read_shape(v, r, &out, allow_array);
  }
  bool read_object(const Value& v, Reader& r, T& out) const { return core_.read_object(v, r, &out); }
  bool read_array(const Value& v, Reader& r, T& out) const { return core_.read_array(v, r, &out); }

  // Reads a command's arguments: each field is a top-level key of `args` (an object parsed with
  // Keys::last_wins; anything else gives no keys), read from the value road, in declared order. Keys
  // it does not know are passed over. A missing key that is neither optional nor defaulted fails
  // with the reason "command COMMAND missing required key KEY"; the first field that fails ends it.
  std::expected<T, ArgsError> read_args(const Value& args, std::string_view command) const {
    T out{};
    if (auto error = core_.read_args(args, command, &out)) return std::unexpected(std::move(*error));
    return out;
  }

  void write(Writer& w, const T& x) const {
    w.begin_object();
    core_.write_fields(w, &x);
    w.end_object();
  }
  // The members without the braces (for a variant written inside its tag's object).
  void write_fields(Writer& w, const T& x) const { core_.write_fields(w, &x); }

  const std::string& expecting() const { return core_.expecting(); }

 private:
  template <class V>
  friend class Union;

  detail::RecordCore core_;
};

// Shorthand for Record<T>(name). Keys, names and words given to codecs are kept as string_views:
// pass literals.
template <class T>
Record<T> record(std::string_view name) {
  return Record<T>(name);
}

// ---------------------------------------------------------------------------------------------
// Enumerations of words (C++ enums): "word", or {"word": null} ({"word": {}} from buffered content).

template <class E>
class Words {
 public:
  using value_type = E;

  Words(std::string_view name, std::initializer_list<std::pair<std::string_view, E>> words) : name_(name) {
    for (const auto& [word, value] : words) {
      words_.push_back(word);
      values_.push_back(value);
    }
    unit_.assign(words_.size(), true);
  }

  bool read(const Value& v, Reader& r, E& out) const {
    int index = -1;
    const Value* payload = nullptr;
    if (!detail::begin_word(v, r, words_, unit_, index, payload)) return false;
    if (!detail::end_word(v, r)) return false;
    out = values_[static_cast<std::size_t>(index)];
    return true;
  }
  // The word as the key of a map.
  bool read_key(std::string_view key, std::uint32_t key_end, Reader& r, E& out) const {
    int i = detail::find_key(words_, key, 0);
    if (i < 0) return r.fail_at(detail::unknown_variant(key, words_), key_end);
    out = values_[static_cast<std::size_t>(i)];
    return true;
  }
  // The word as a tag (variant identifier).
  bool read_identifier(const Value& v, Reader& r, E& out) const {
    int i = -1;
    if (!detail::read_identifier(v, r, words_, i)) return false;
    out = values_[static_cast<std::size_t>(i)];
    return true;
  }
  void write(Writer& w, E x) const { w.string(word(x)); }
  std::string_view word(E x) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == x) return words_[i];
    }
    throw std::logic_error("json::Words: a value without a word in " + std::string(name_));
  }
  std::span<const std::string_view> words() const { return words_; }

 private:
  std::string_view name_;
  std::vector<std::string_view> words_;
  std::vector<E> values_;
  std::vector<std::uint8_t> unit_;
};

// ---------------------------------------------------------------------------------------------
// A struct that holds one value and is read and written as that value alone (serde's newtype
// struct): what a union's variant carries when two variants carry the same type, as two words that
// both carry a text. Errors are those of the value's own codec.

template <class T, class F>
class Newtype {
 public:
  using value_type = T;

  explicit Newtype(F T::*member) : member_(member) {}

  bool read(const Value& v, Reader& r, T& out) const { return json::read(v, r, out.*member_); }
  void write(Writer& w, const T& x) const { json::write(w, x.*member_); }
  bool empty(const T& x) const { return Codec<F>::empty(x.*member_); }

 private:
  F T::*member_;
};

template <class T, class F>
Newtype<T, F> newtype(F T::*member) {
  return Newtype<T, F>(member);
}

// ---------------------------------------------------------------------------------------------
// Tagged unions: over std::variant (one alternative per word), or over a kind and a payload.

namespace detail {

template <class V>
concept KindedValue = requires(V v) {
  v.kind;
  v.payload;
}
&&std::is_enum_v<decltype(V::kind)>;

// How a union's value holds the alternative that word `word` names.
template <class V>
struct UnionSlot {
  template <class A>
  static void put(V& out, std::size_t word, A&& a) {
    using T = std::decay_t<A>;
    if constexpr (KindedValue<V>) {
      out.kind = static_cast<decltype(out.kind)>(word);
      using P = decltype(out.payload);
      if constexpr (std::is_same_v<P, T>)
        out.payload = std::forward<A>(a);
      else
        out.payload.template emplace<T>(std::forward<A>(a));
    } else {
      out.template emplace<T>(std::forward<A>(a));
    }
  }
  // A word that carries nothing.
  template <class A>
  static void put_unit(V& out, std::size_t word) {
    if constexpr (KindedValue<V>) {
      out.kind = static_cast<decltype(out.kind)>(word);
      out.payload = {};
    } else {
      out.template emplace<A>();
    }
  }
  template <class A>
  static const A& get(const V& x) {
    if constexpr (KindedValue<V>) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(x.payload)>, A>)
        return x.payload;
      else
        return std::get<A>(x.payload);
    } else {
      return std::get<A>(x);
    }
  }
  template <class A>
  static bool holds(const V& x) {
    if constexpr (KindedValue<V>)
      return false;
    else
      return std::holds_alternative<A>(x);
  }
};

}  // namespace detail

enum class Tagging : std::uint8_t {
  external,  // "word" or {"word": content}
  internal,  // {"TAG": "word", ...the variant's fields}, or [word, ...fields] from arrays
  adjacent,  // {"TAG": "word", "CONTENT": content}, or [word, content]
  untagged,  // the content alone; the first alternative that reads it wins
};

namespace detail {

enum class UnionShape : std::uint8_t { unit, newtype, fields };

// How one alternative of a union is read and written, kept per union and alternative type; the
// union's value is passed as a pointer. `record` is the variant's own record (variants with fields
// only).
struct UnionAltType {
  // `arrays`: a variant with fields takes an array too (externally and internally tagged forms);
  // otherwise its record's own array form decides.
  // `word` is the position of the word that names the alternative.
  bool (*read)(const RecordCore* record, const Value& v, Reader& r, void* out, bool arrays, std::size_t word);
  void (*write)(const RecordCore* record, Writer& w, const void* x);
  void (*write_fields)(const RecordCore* record, Writer& w, const void* x);
  // Whether a std::variant value holds this alternative.
  bool (*holds)(const void* x);
};

// A union's words and alternatives, and its reading and writing, for a union of any type.
class UnionCore {
 public:
  UnionCore(Tagging tagging, std::string_view name, std::string_view tag, std::string_view content)
      : tagging_(tagging), name_(name), tag_(tag), content_(content) {}

  void add(std::string_view word, UnionShape shape, const UnionAltType* type, std::optional<RecordCore> record);
  // Names the unit variant added last in messages.
  void set_unit_name(std::string_view word, std::string_view variant_name);

  bool read(const Value& v, Reader& r, void* out) const;
  bool read_variant(std::size_t word, const Value& content, Reader& r, void* out) const;
  // The alternative a std::variant value holds, by asking each alternative.
  std::size_t alt_held(const void* x) const;
  // Throws unless `i` names an alternative.
  std::size_t checked_alt(std::size_t i) const;
  void write(Writer& w, const void* x, std::size_t i) const;
  void write_fields(Writer& w, const void* x, std::size_t i) const;
  std::span<const std::string_view> words() const { return words_; }

 private:
  struct Alt {
    UnionShape shape;
    const UnionAltType* type;
    std::optional<RecordCore> record;
    std::string unit_expecting;

    bool read(const Value& v, Reader& r, void* out, bool arrays, std::size_t word) const {
      return type->read(record ? &*record : nullptr, v, r, out, arrays, word);
    }
    void write(Writer& w, const void* x) const { type->write(record ? &*record : nullptr, w, x); }
    void write_fields(Writer& w, const void* x) const { type->write_fields(record ? &*record : nullptr, w, x); }
  };

  [[noreturn]] void no_word() const;
  bool read_payload(std::size_t i, const Value& payload, Reader& r, void* out) const;
  bool read_external(const Value& v, Reader& r, void* out) const;
  bool read_variant_content(std::size_t i, const Value& rest, Reader& r, void* out) const;
  bool read_internal(const Value& v, Reader& r, void* out) const;
  bool read_adjacent(const Value& v, Reader& r, void* out) const;
  bool read_adjacent_content(std::size_t i, const Value& content, Reader& r, void* out) const;
  bool read_untagged(const Value& v, Reader& r, void* out) const;

  Tagging tagging_;
  std::string_view name_;
  std::string_view tag_;
  std::string_view content_;
  std::vector<std::string_view> words_;
  std::vector<std::uint8_t> unit_;
  std::vector<std::uint8_t> all_unit_;
  std::vector<Alt> alts_;
};

}  // namespace detail

template <class V>
class Union {
 public:
  using value_type = V;

  static Union external(std::string_view name) { return Union(Tagging::external, name, {}, {}); }
  static Union internal(std::string_view name, std::string_view tag) { return Union(Tagging::internal, name, tag, {}); }
  static Union adjacent(std::string_view name, std::string_view tag, std::string_view content) {
    return Union(Tagging::adjacent, name, tag, content);
  }
  static Union untagged(std::string_view name) { return Union(Tagging::untagged, name, {}, {}); }

  // A variant that carries nothing; A is an empty type (std::monostate or a struct without fields;
  // over a kind and a payload it is not used). `variant_name` is how messages name it ("unit variant
  // ENUM::VARIANT"); by default the word with its first letter in capitals.
  template <class A = std::monostate>
  Union& unit(std::string_view word, std::string_view variant_name = {}) {
    core_.add(word, detail::UnionShape::unit, &unit_type<A>, std::nullopt);
    core_.set_unit_name(word, variant_name);
    return *this;
  }
  // A variant that carries one value, read by A's codec.
  template <class A>
  Union& newtype(std::string_view word) {
    core_.add(word, detail::UnionShape::newtype, &newtype_type<A>, std::nullopt);
    return *this;
  }
  // A variant with fields, read by `record` (declare it with Record<A>::variant(enum, variant)).
  template <class A>
  Union& fields(std::string_view word, Record<A> record) {
    core_.add(word, detail::UnionShape::fields, &fields_type<A>, std::move(record.core_));
    return *this;
  }

  bool read(const Value& v, Reader& r, V& out) const { return core_.read(v, r, &out); }

  // The union's words, in declared order.
  std::span<const std::string_view> words() const { return core_.words(); }

  // Reads what stands under the content key of an adjacently tagged union, for the variant that
  // word `word` names, as the union does once it has matched the tag itself: for a caller that has
  // the word already.
  bool read_variant(std::size_t word, const Value& content, Reader& r, V& out) const {
    return core_.read_variant(word, content, r, &out);
  }

  void write(Writer& w, const V& x) const { core_.write(w, &x, alt_of(x)); }

  // The tag and the variant's fields without braces (internally tagged unions only).
  void write_fields(Writer& w, const V& x) const { core_.write_fields(w, &x, alt_of(x)); }

 private:
  using Slot = detail::UnionSlot<V>;
  using Core = detail::RecordCore;
  using AltType = detail::UnionAltType;

  static const V& value(const void* x) { return *static_cast<const V*>(x); }
  static V& value(void* x) { return *static_cast<V*>(x); }

  template <class A>
  static bool holds_alt(const void* x) {
    return Slot::template holds<A>(value(x));
  }
  template <class A>
  static bool read_unit_alt(const Core*, const Value&, Reader&, void* out, bool, std::size_t word) {
    Slot::template put_unit<A>(value(out), word);
    return true;
  }
  static void write_unit_alt(const Core*, Writer& w, const void*) { w.null(); }
  static void write_no_fields(const Core*, Writer&, const void*) {}
  template <class A>
  static bool read_newtype_alt(const Core*, const Value& v, Reader& r, void* out, bool, std::size_t word) {
    A a{};
    if (!json::read(v, r, a)) return false;
    Slot::put(value(out), word, std::move(a));
    return true;
  }
  template <class A>
  static void write_newtype_alt(const Core*, Writer& w, const void* x) {
    json::write(w, Slot::template get<A>(value(x)));
  }
  template <class A>
  static void write_newtype_fields(const Core*, Writer& w, const void* x) {
    if constexpr (requires(const A& a) { json_codec(Tag<A>{}).write_fields(w, a); }) {
      json_codec(Tag<A>{}).write_fields(w, Slot::template get<A>(value(x)));
    } else {
      throw std::logic_error("json::Union: an internally tagged variant must hold a record");
    }
  }
  template <class A>
  static bool read_fields_alt(const Core* record, const Value& v, Reader& r, void* out, bool arrays, std::size_t word) {
    A a{};
    if (!record->read_shape(v, r, &a, arrays || record->array_form())) return false;
    Slot::put(value(out), word, std::move(a));
    return true;
  }
  template <class A>
  static void write_fields_alt(const Core* record, Writer& w, const void* x) {
    w.begin_object();
    record->write_fields(w, &Slot::template get<A>(value(x)));
    w.end_object();
  }
  template <class A>
  static void write_fields_fields(const Core* record, Writer& w, const void* x) {
    record->write_fields(w, &Slot::template get<A>(value(x)));
  }
  template <class A>
  static constexpr AltType unit_type{&read_unit_alt<A>, &write_unit_alt, &write_no_fields, &holds_alt<A>};
  template <class A>
  static constexpr AltType newtype_type{&read_newtype_alt<A>, &write_newtype_alt<A>, &write_newtype_fields<A>,
                                        &holds_alt<A>};
  template <class A>
  static constexpr AltType fields_type{&read_fields_alt<A>, &write_fields_alt<A>, &write_fields_fields<A>,
                                       &holds_alt<A>};

  Union(Tagging tagging, std::string_view name, std::string_view tag, std::string_view content)
      : core_(tagging, name, tag, content) {}

  std::size_t alt_of(const V& x) const {
    if constexpr (detail::KindedValue<V>)
      return core_.checked_alt(static_cast<std::size_t>(x.kind));
    else
      return core_.alt_held(&x);
  }

  detail::UnionCore core_;
};

// ---------------------------------------------------------------------------------------------
// Entry points. T must have a codec (built in, or through json_codec); the `_with` forms take the
// codec explicitly.

namespace detail {
template <class T, class C>
std::expected<T, std::string> read_text_with(const C& codec, std::string_view text) {
  Document doc = parse_partial(text, Keys::keep_repeated);
  Reader r(Road::text, &doc);
  T out{};
  bool ok;
  if (doc.root().kind == Kind::error)
    ok = r.syntax_error();
  else
    ok = codec(doc.root(), r, out);
  if (!ok) return std::unexpected(r.message());
  if (doc.has_error()) return std::unexpected(doc.error_with_position());
  return out;
}
template <class T, class C>
std::expected<T, std::string> read_road_with(const C& codec, const Value& v, Road road) {
  Reader r(road);
  T out{};
  if (!codec(v, r, out)) return std::unexpected(r.message());
  return out;
}
}  // namespace detail

// From the bytes of a file or a line: one JSON value with only white space around it.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  return detail::read_text_with<T>([](const Value& v, Reader& r, T& out) { return json::read(v, r, out); }, text);
}
template <class C>
std::expected<typename C::value_type, std::string> read_text(const C& codec, std::string_view text) {
  using T = typename C::value_type;
  return detail::read_text_with<T>([&](const Value& v, Reader& r, T& out) { return codec.read(v, r, out); }, text);
}

// From an already parsed value.
template <class T>
std::expected<T, std::string> read_value(const Value& v) {
  return detail::read_road_with<T>([](const Value& x, Reader& r, T& out) { return json::read(x, r, out); }, v,
                                   Road::value);
}
template <class C>
std::expected<typename C::value_type, std::string> read_value(const C& codec, const Value& v) {
  using T = typename C::value_type;
  return detail::read_road_with<T>([&](const Value& x, Reader& r, T& out) { return codec.read(x, r, out); }, v,
                                   Road::value);
}

// From buffered content (a stored offer's members, a value taken while a tag was matched).
template <class T>
std::expected<T, std::string> read_content(const Value& v) {
  return detail::read_road_with<T>([](const Value& x, Reader& r, T& out) { return json::read(x, r, out); }, v,
                                   Road::content);
}
template <class C>
std::expected<typename C::value_type, std::string> read_content(const C& codec, const Value& v) {
  using T = typename C::value_type;
  return detail::read_road_with<T>([&](const Value& x, Reader& r, T& out) { return codec.read(x, r, out); }, v,
                                   Road::content);
}

// A command's arguments (see Record::read_args); the error is the whole refusal sentence
// "invalid args `KEY` for command `NAME`: REASON".
template <class T>
std::expected<T, std::string> read_args(const Record<T>& record, const Value& args, std::string_view command) {
  auto result = record.read_args(args, command);
  if (!result) return std::unexpected(result.error().message(command));
  return std::move(*result);
}

// JSON text of `x`.
template <class T>
std::string write_text(const T& x, Layout layout = Layout::compact) {
  Writer w(layout);
  json::write(w, x);
  return w.take();
}
template <class C>
std::string write_text(const C& codec, const typename C::value_type& x, Layout layout = Layout::compact) {
  Writer w(layout);
  codec.write(w, x);
  return w.take();
}

}  // namespace morvik::json
