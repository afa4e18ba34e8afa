#pragma once
// The engine's ordered JSON value: objects keep JavaScript's property order (array-index keys first,
// ascending, then the other keys in the order they were first set), numbers are written the way
// JavaScript writes a double. Files and answers that the kit's Node engine also writes go through
// this model so both engines produce the same bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace morvik::engine {

class JsValue;
struct JsEntry;

using JsArray = std::vector<JsValue>;

// An object's members in JavaScript property order. Members are added only through
// `js_object_insert`, which keeps that order and keeps keys unique.
class JsObject {
 public:
  // Defined where JsEntry is complete, so that JsValue can hold a JsObject by value.
  JsObject();
  ~JsObject();
  JsObject(const JsObject& other);
  JsObject(JsObject&& other) noexcept;
  JsObject& operator=(const JsObject& other);
  JsObject& operator=(JsObject&& other) noexcept;

  const std::vector<JsEntry>& entries() const { return entries_; }
  std::size_t size() const;
  bool empty() const;
  // The value of `key`, or null when there is no such member.
  const JsValue* find(std::string_view key) const;

 private:
  friend void js_object_insert(JsObject& object, std::string key, JsValue value);
  friend JsObject js_object_spread(const JsValue& value);
  std::vector<JsEntry> entries_;
};

class JsValue {
 public:
  enum class Kind { null, boolean, number, string, array, object };
  // A number keeps the form it was read or built in; JavaScript holds every one as a double, and
  // that is how it is written.
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, JsArray, JsObject>;

  JsValue() : data_(nullptr) {}
  JsValue(std::nullptr_t) : data_(nullptr) {}
  JsValue(bool b) : data_(b) {}
  JsValue(double d) : data_(d) {}
  JsValue(int i) : JsValue(static_cast<long long>(i)) {}
  JsValue(long i) : JsValue(static_cast<long long>(i)) {}
  JsValue(long long i) {
    if (i >= 0)
      data_ = static_cast<std::uint64_t>(i);
    else
      data_ = static_cast<std::int64_t>(i);
  }
  JsValue(unsigned i) : data_(static_cast<std::uint64_t>(i)) {}
  JsValue(unsigned long i) : data_(static_cast<std::uint64_t>(i)) {}
  JsValue(unsigned long long i) : data_(static_cast<std::uint64_t>(i)) {}
  JsValue(std::string s) : data_(std::move(s)) {}
  JsValue(std::string_view s) : data_(std::string(s)) {}
  JsValue(const char* s) : data_(std::string(s)) {}
  JsValue(JsArray a) : data_(std::move(a)) {}
  JsValue(JsObject o) : data_(std::move(o)) {}

  Kind kind() const;
  const Data& data() const { return data_; }

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
  // The number as JavaScript holds it; nothing when this is not a number.
  std::optional<double> number() const;
  const bool* boolean() const { return std::get_if<bool>(&data_); }
  const std::string* string() const { return std::get_if<std::string>(&data_); }
  const JsArray* array() const { return std::get_if<JsArray>(&data_); }
  JsArray* array() { return std::get_if<JsArray>(&data_); }
  const JsObject* object() const { return std::get_if<JsObject>(&data_); }
  JsObject* object() { return std::get_if<JsObject>(&data_); }

 private:
  Data data_;
};

struct JsEntry {
  std::string key;
  JsValue value;
};

// The value of `key` when it is a canonical JavaScript array index: 1 to 10 ASCII digits, no sign, no
// leading zero (except "0" itself), below 2^32 − 1. Nothing otherwise.
std::optional<std::uint32_t> parse_js_array_index(std::string_view key);

// Sets `key` to `value` in JavaScript property order: an existing key keeps its place and takes the
// new value; a new array-index key goes before the first member that is not an index or has a
// larger one; any other new key goes last.
void js_object_insert(JsObject& object, std::string key, JsValue value);

// The compact text that JSON.stringify(value) gives. A text that is not valid UTF-8 is written as
// JavaScript would have read it: U+FFFD for each maximal invalid subpart.
std::string json_stringify(const JsValue& value);

// Appends the text of JSON.stringify(value, null, 2) for `value` nested `depth` levels deep. No line
// feed follows the last bracket: a caller writing a file adds its own.
void json_stringify_pretty(const JsValue& value, std::string& out, unsigned depth = 0);
std::string json_stringify_pretty(const JsValue& value);

// The members that JavaScript's object spread `{...value}` gives: an object's own members, an
// array's elements under "0", "1", …, one key per UTF-16 code unit of a string (a lone surrogate
// half becomes U+FFFD), and nothing for null, booleans and numbers.
JsObject js_object_spread(const JsValue& value);

}  // namespace morvik::engine
