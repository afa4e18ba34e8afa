/*
 * Turns JSON text into ordered engine values and reports keys that one object declares more than
 * once. js_parse has the parser keep repeated members, and js_value_of rebuilds the tree
 * recursively, leaving repeats to js_object_insert. Duplicates are found in two ways:
 * has_repeated_keys walks a parsed tree and answers yes or no, while find_duplicate_json_keys
 * scans the raw text so that it can also name the object. describe_duplicate_key words its rows,
 * and list_with_more joins such rows up to a limit.
 */
#include "engine/core/js/js_parse.hpp"

#include <set>

#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "engine/core/js/js_text.hpp"

namespace morvik::engine {

bool has_repeated_keys(const json::Value& value) {
  if (value.kind == json::Kind::object) {
    std::set<std::string_view> names;
    for (const json::Member& m : value.object_members()) {
      // A failed insert means this object already named the key, and ends the search before the
      // member's value is visited. Each object has its own set, so a key shared by parent and
      // child is no repeat.
      if (!names.insert(m.key).second || has_repeated_keys(m.value)) return true;
    }
  } else if (value.kind == json::Kind::array) {
    for (const json::Value& e : value.elements())
      if (has_repeated_keys(e)) return true;
  }
  return false;
}

namespace {

std::string json_quoted(std::string_view key) {
  std::string out;
  json::append_quoted(out, key);
  return out;
}

}  // namespace

std::vector<DuplicateKey> find_duplicate_json_keys(std::string_view text) {
  struct Frame {
    bool object;
    std::string label;
    std::set<std::string> keys;
  };
  std::vector<DuplicateKey> out;
  std::vector<Frame> frames;
  std::string pending;
  std::size_t at = 0;
  while (text.substr(at).starts_with("\xEF\xBB\xBF")) at += 3;
  const auto wrapped = [](const std::string& name) { return "\"" + name + "\""; };
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      std::size_t end = at + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      const std::string_view token = text.substr(at, end - at);
      at = end;
      const std::string_view rest = js_trim_start(text.substr(at));
      // Only a string directly in an object with a colon after it is a key. `at` is already past
      // the closing quote, so brackets inside strings never count as structure.
      if (frames.empty() || !frames.back().object || !rest.starts_with(':')) continue;
      const auto decoded = json::parse(token, json::Keys::keep_repeated, json::k_engine_max_depth);
      std::string key = decoded && decoded->root().kind == json::Kind::string ? std::string(decoded->root().string())
                                                                              : std::string(token);
      Frame& frame = frames.back();
      if (!frame.keys.insert(key).second) out.push_back({frame.label, key});
      pending = std::move(key);
      continue;
    }
    if (c == '{') {
      frames.push_back({true,
                        frames.empty()    ? "the top level"
                        : pending.empty() ? "a nested object"
                                          : wrapped(pending),
                        {}});
      // The label is used up by the container that follows the key: in {"l": [{"k": 1}]} the list
      // takes l, so the object inside it is "a nested object".
      pending.clear();
    } else if (c == '[') {
      frames.push_back({false, pending.empty() ? "a list" : wrapped(pending), {}});
      pending.clear();
    } else if ((c == '}' || c == ']') && !frames.empty()) {
      // The kind of bracket is not matched against the frame; the empty check keeps a stray closer
      // from popping nothing.
      frames.pop_back();
    }
    ++at;
  }
  return out;
}

std::string describe_duplicate_key(const DuplicateKey& row) {
  // A key that itself reads the top level cannot be confused with the outermost scope, because key
  // labels carry their quotes.
  return json_quoted(row.key) + (row.scope == "the top level" ? " at the top level" : " inside " + row.scope);
}

std::vector<std::string> repeated_key_rows(std::string_view text) {
  std::vector<std::string> out;
  for (const DuplicateKey& row : find_duplicate_json_keys(text)) out.push_back(describe_duplicate_key(row));
  return out;
}

std::string list_with_more(const std::vector<std::string>& rows, std::size_t shown) {
  std::string list;
  for (std::size_t i = 0; i < rows.size() && i < shown; ++i) list += (i ? ", " : "") + rows[i];
  // Three rows with `shown` 2 end in ", and 1 more"; the test also keeps the unsigned subtraction
  // from wrapping.
  if (rows.size() > shown) list += ", and " + std::to_string(rows.size() - shown) + " more";
  return list;
}

JsValue js_value_of(const json::Value& value) {
  switch (value.kind) {
    case json::Kind::boolean:
      return JsValue(value.boolean_value);
    case json::Kind::unsigned_integer:
      return JsValue(static_cast<unsigned long long>(value.unsigned_value));
    case json::Kind::negative_integer:
      return JsValue(static_cast<long long>(value.negative_value));
    case json::Kind::floating:
      return JsValue(value.float_value);
    case json::Kind::string:
      return JsValue(std::string(value.string()));
    case json::Kind::array: {
      JsArray items;
      items.reserve(value.size);
      for (const json::Value& item : value.elements()) items.push_back(js_value_of(item));
      return JsValue(std::move(items));
    }
    case json::Kind::object: {
      JsObject object;
      for (const json::Member& member : value.object_members()) {
        js_object_insert(object, std::string(member.key), js_value_of(member.value));
      }
      return JsValue(std::move(object));
    }
    default:
      // JSON null has no case of its own and ends here.
      return JsValue();
  }
}

std::optional<JsValue> js_parse(std::string_view text) {
  auto document = json::parse(text, json::Keys::keep_repeated, json::k_engine_max_depth);
  if (!document) return std::nullopt;
  return js_value_of(document->root());
}

}  // namespace morvik::engine
