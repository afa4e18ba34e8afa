#include "engine/core/js/js_parse.hpp"

#include <set>

#include "common/json/value.hpp"
#include "common/json/write.hpp"

namespace morvik::engine {

bool has_repeated_keys(const json::Value& value) {
  if (value.kind == json::Kind::object) {
    std::set<std::string_view> names;
    for (const json::Member& m : value.object_members()) {
      if (!names.insert(m.key).second || has_repeated_keys(m.value)) return true;
    }
  } else if (value.kind == json::Kind::array) {
    for (const json::Value& e : value.elements())
      if (has_repeated_keys(e)) return true;
  }
  return false;
}

namespace {

std::string quoted(std::string_view key) {
  std::string out;
  json::append_quoted(out, key);
  return out;
}

void find_repeated(const json::Value& v, const std::string& scope, std::vector<std::string>& out) {
  if (v.kind == json::Kind::array) {
    for (const json::Value& e : v.elements()) find_repeated(e, scope, out);
    return;
  }
  if (v.kind != json::Kind::object) return;
  std::set<std::string_view> seen;
  for (const json::Member& m : v.object_members()) {
    if (!seen.insert(m.key).second)
      out.push_back(quoted(m.key) + " " + (scope.empty() ? "at the top level" : "inside " + scope));
    find_repeated(m.value, quoted(m.key), out);
  }
}

}  // namespace

std::vector<std::string> repeated_key_rows(const json::Value& value) {
  std::vector<std::string> out;
  find_repeated(value, "", out);
  return out;
}

std::string list_with_more(const std::vector<std::string>& rows, std::size_t shown) {
  std::string list;
  for (std::size_t i = 0; i < rows.size() && i < shown; ++i) list += (i ? ", " : "") + rows[i];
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
      return JsValue();
  }
}

std::optional<JsValue> js_parse(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::nullopt;
  return js_value_of(document->root());
}

}  // namespace morvik::engine
