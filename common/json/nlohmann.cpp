/*
 * Converts between the JSON toolkit's parsed values and nlohmann's ordered_json, and writes an
 * ordered_json through Writer. Each direction is a recursive walk that switches on the node's
 * kind, so nesting depth becomes call depth. Going out, `to_ordered` copies strings, so its result
 * stands without the document it was read from. Coming in, `build` places arrays, members and text
 * in a Document, which has to outlive the values that point into it.
 */
#include "common/json/nlohmann.hpp"

#include <cstring>

namespace morvik::json {

nlohmann::ordered_json to_ordered(const Value& v) {
  switch (v.kind) {
    case Kind::null:
    case Kind::error:
      return nullptr;
    case Kind::boolean:
      return v.boolean_value;
    case Kind::unsigned_integer:
      return v.unsigned_value;
    case Kind::negative_integer:
      return v.negative_value;
    case Kind::floating:
      return v.float_value;
    case Kind::string:
      return std::string(v.string());
    case Kind::array: {
      auto out = nlohmann::ordered_json::array();
      for (const Value& e : v.elements()) out.push_back(to_ordered(e));
      return out;
    }
    case Kind::object: {
      auto out = nlohmann::ordered_json::object();
      // Assigning through the key folds repeats: the first occurrence sets the place and the last
      // sets the value, so a document that kept {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
      for (const Member& m : v.object_members()) out[std::string(m.key)] = to_ordered(m.value);
      return out;
    }
  }
  return nullptr;
}

// Text that does not parse becomes null here and the error is dropped; call `parse_ordered` where
// the two must be told apart.
nlohmann::ordered_json to_ordered(const Raw& raw) { return parse_ordered(raw.text).value_or(nullptr); }

std::expected<nlohmann::ordered_json, std::string> parse_ordered(std::string_view text, int deepest) {
  auto doc = parse(text, Keys::last_wins, deepest);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return to_ordered(doc->root());
}

namespace {

// Builds the node for `j` with its children and text held by `doc`. There is no source text behind
// it, so the offsets `begin` and `end` are not set.
Value build(const nlohmann::ordered_json& j, Document& doc) {
  Value v;
  using t = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case t::null:
    case t::discarded:
      v.kind = Kind::null;
      break;
    case t::boolean:
      v.kind = Kind::boolean;
      v.boolean_value = j.get<bool>();
      break;
    case t::number_unsigned:
      v.kind = Kind::unsigned_integer;
      v.unsigned_value = j.get<std::uint64_t>();
      break;
    case t::number_integer: {
      auto n = j.get<std::int64_t>();
      // nlohmann stores a plain int as signed even when it is not negative, while here the kind
      // follows the sign: 5 becomes unsigned_integer and -5 negative_integer.
      if (n >= 0) {
        v.kind = Kind::unsigned_integer;
        v.unsigned_value = static_cast<std::uint64_t>(n);
      } else {
        v.kind = Kind::negative_integer;
        v.negative_value = n;
      }
      break;
    }
    case t::number_float:
      v.kind = Kind::floating;
      v.float_value = j.get<double>();
      break;
    case t::string: {
      auto s = doc.keep(j.get_ref<const std::string&>());
      v.kind = Kind::string;
      v.string_data = s.data();
      v.size = static_cast<std::uint32_t>(s.size());
      break;
    }
    case t::binary:
      v.kind = Kind::null;
      break;
    case t::array: {
      auto* items = static_cast<Value*>(doc.allocate(j.size() * sizeof(Value)));
      std::size_t i = 0;
      // The storage is raw, so each element is constructed in place. Building a child allocates
      // from `doc` too, so blocks handed out earlier must stay where they are.
      for (const auto& e : j) new (&items[i++]) Value(build(e, doc));
      v.kind = Kind::array;
      v.items = items;
      v.size = static_cast<std::uint32_t>(i);
      break;
    }
    case t::object: {
      auto* members = static_cast<Member*>(doc.allocate(j.size() * sizeof(Member)));
      std::size_t i = 0;
      for (const auto& [key, value] : j.items()) {
        auto* m = new (&members[i++]) Member();
        m->key = doc.keep(key);
        m->value = build(value, doc);
      }
      v.kind = Kind::object;
      v.members = members;
      v.size = static_cast<std::uint32_t>(i);
      break;
    }
  }
  return v;
}

}  // namespace

Document from_ordered(const nlohmann::ordered_json& value) {
  Document doc;
  doc.set_root(build(value, doc));
  return doc;
}

void Writer::value(const nlohmann::ordered_json& j) {
  using t = nlohmann::ordered_json::value_t;
  switch (j.type()) {
    case t::null:
    case t::discarded:
    // Binary data has no JSON form and is written as null, the same choice `build` makes.
    case t::binary:
      null();
      return;
    case t::boolean:
      boolean(j.get<bool>());
      return;
    case t::number_unsigned:
      number(j.get<std::uint64_t>());
      return;
    case t::number_integer:
      number(j.get<std::int64_t>());
      return;
    case t::number_float:
      number(j.get<double>());
      return;
    case t::string:
      string(j.get_ref<const std::string&>());
      return;
    case t::array:
      begin_array();
      for (const auto& e : j) value(e);
      end_array();
      return;
    case t::object:
      begin_object();
      for (const auto& [k, v] : j.items()) {
        key(k);
        value(v);
      }
      end_object();
      return;
  }
}

}  // namespace morvik::json
