/*
 * Builds, queries and writes a JSON value whose objects keep JavaScript's member order.
 * js_object_insert places a new key with the help of parse_js_array_index, and js_object_spread
 * turns arrays and strings into objects whose keys are already in that order. The three stringify
 * functions share one recursive walk, write_js_value, and differ in the layout and in where the
 * text goes. The order is fixed when members are added, so the walk writes entries as they stand
 * and sorts nothing.
 */
#include "engine/core/js/js_value.hpp"

#include <algorithm>

#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {

JsObject::JsObject() = default;
JsObject::~JsObject() = default;
JsObject::JsObject(const JsObject& other) = default;
JsObject::JsObject(JsObject&& other) noexcept = default;
JsObject& JsObject::operator=(const JsObject& other) = default;
JsObject& JsObject::operator=(JsObject&& other) noexcept = default;

std::size_t JsObject::size() const { return entries_.size(); }
bool JsObject::empty() const { return entries_.empty(); }

// A linear scan, so the cost grows with the number of members. The pointer leads into the entries
// vector, and a later insert can move the entries and leave it dangling.
const JsValue* JsObject::find(std::string_view key) const {
  for (const JsEntry& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

JsValue::Kind JsValue::kind() const {
  // The cases follow the order of the alternatives in JsValue::Data: 2, 3 and 4 are uint64_t,
  // int64_t and double. Reordering that variant without this switch gives wrong kinds.
  switch (data_.index()) {
    case 0:
      return Kind::null;
    case 1:
      return Kind::boolean;
    case 2:
    case 3:
    case 4:
      return Kind::number;
    case 5:
      return Kind::string;
    case 6:
      return Kind::array;
    default:
      return Kind::object;
  }
}

// Integers beyond 2^53 may round here: 9007199254740993 becomes 9007199254740992.
std::optional<double> JsValue::number() const {
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&data_)) return *d;
  return std::nullopt;
}

std::optional<std::uint32_t> parse_js_array_index(std::string_view key) {
  // Ten digits stay below 10^10, so the sum below cannot overflow 64 bits.
  if (key.empty() || key.size() > 10) return std::nullopt;
  if (key.size() > 1 && key[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The largest index is 4294967294; 4294967295 also has ten digits and is refused only here.
  if (value >= 4294967295ULL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

void js_object_insert(JsObject& object, std::string key, JsValue value) {
  auto& entries = object.entries_;
  for (JsEntry& e : entries) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  // The key must be parsed before either branch moves it away.
  const auto index = parse_js_array_index(key);
  if (!index) {
    entries.push_back(JsEntry{std::move(key), std::move(value)});
    return;
  }
  // Index keys form an ascending block at the front, so the first non-index or larger key marks
  // the place. With 2, 10, b present, 5 goes before 10 and 11 goes before b.
  const auto at = std::find_if(entries.begin(), entries.end(), [&](const JsEntry& e) {
    const auto other = parse_js_array_index(e.key);
    return !other || *other > *index;
  });
  entries.insert(at, JsEntry{std::move(key), std::move(value)});
}

namespace {

// JSON.stringify holds every number as a double and has no text that is not Unicode: a string read
// from bytes that are not UTF-8 holds U+FFFD where they were.
json::Style js_json_style(json::Layout layout) {
  return {.layout = layout, .number_text = push_js_number, .invalid_utf8 = json::InvalidUtf8::repair};
}

void write_js_value(json::Writer& w, const JsValue& value) {
  if (const JsArray* a = value.array()) {
    w.begin_array();
    for (const JsValue& element : *a) write_js_value(w, element);
    w.end_array();
  } else if (const JsObject* o = value.object()) {
    w.begin_object();
    for (const JsEntry& e : o->entries()) {
      w.key(e.key);
      write_js_value(w, e.value);
    }
    w.end_object();
  } else if (const bool* b = value.boolean()) {
    w.boolean(*b);
  } else if (const auto n = value.number()) {
    // Going through number() makes integers take the same double form as JavaScript's numbers.
    w.number(*n);
  } else if (const std::string* s = value.string()) {
    w.string(*s);
  } else {
    w.null();
  }
}

}  // namespace

std::string json_stringify(const JsValue& value) {
  json::Writer w(js_json_style(json::Layout::compact));
  write_js_value(w, value);
  return w.take();
}

void json_stringify_pretty(const JsValue& value, std::string& out, unsigned depth) {
  json::Writer w(js_json_style(json::Layout::pretty), depth);
  write_js_value(w, value);
  out += w.text();
}

std::string json_stringify_pretty(const JsValue& value) {
  json::Writer w(js_json_style(json::Layout::pretty));
  write_js_value(w, value);
  return w.take();
}

JsObject js_object_spread(const JsValue& value) {
  if (const JsObject* o = value.object()) return *o;
  // The keys come in ascending index order into an empty object, so appending keeps the order
  // that js_object_insert would give.
  JsObject spread;
  auto& entries = spread.entries_;
  if (const JsArray* a = value.array()) {
    entries.reserve(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) entries.push_back(JsEntry{std::to_string(i), (*a)[i]});
  } else if (const std::string* s = value.string()) {
    for (std::size_t at = 0; at < s->size();) {
      const text::Utf8Char d = text::decode_utf8_at(*s, at);
      std::string one;
      // Each half of a surrogate pair stands alone and cannot be written as UTF-8.
      text::append_utf8(one, d.value >= 0x10000 ? text::k_replacement_character : d.value);
      // A character from U+10000 up counts as two UTF-16 units, so it fills two keys: "a" followed
      // by U+1F600 gives 0, 1 and 2. This copy must come before the next line moves the text.
      if (d.value >= 0x10000) entries.push_back(JsEntry{std::to_string(entries.size()), one});
      entries.push_back(JsEntry{std::to_string(entries.size()), std::move(one)});
      at += d.length;
    }
  }
  return spread;
}

}  // namespace morvik::engine
