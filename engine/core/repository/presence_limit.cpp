/*
 * Turns the install stamp's limit into a bound from 1 to 100, or keeps the default and records how
 * that came about. read_presence_limit reads and converts the stamp; resolve_presence_limit then
 * settles the outcome, returning early wherever the default stands.
 */
#include "engine/core/repository/presence_limit.hpp"

#include "engine/core/js/js_parse.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {

std::optional<std::uint32_t> usable_presence_limit(const JsValue& value) {
  // A negative number cannot be held as this type, so -5 fails here before the range is looked at.
  const auto* whole = std::get_if<std::uint64_t>(&value.data());
  if (!whole || *whole < k_presence_limit_min || *whole > k_presence_limit_max) return std::nullopt;
  return static_cast<std::uint32_t>(*whole);
}

PresenceLimitResolution resolve_presence_limit(const JsonFileRead& read, const JsValue* stamp) {
  PresenceLimitResolution out;
  out.state = read.state;
  if (read.state != "parsed") {
    if (read.state != "absent") out.detail = read.detail;
    return out;
  }
  const JsObject* object = stamp ? stamp->object() : nullptr;
  if (!object) {
    out.state = "not-an-object";
    out.detail = "the file parsed as JSON but does not hold a configuration object.";
    return out;
  }
  const JsValue* value = object->find(k_presence_limit_key);
  if (!value) return out;
  out.configured = true;
  out.raw = *value;
  // With 101 in the stamp, raw is 101, configured and invalid are both true, and limit keeps its
  // initial 12.
  if (const auto usable = usable_presence_limit(*value))
    out.limit = *usable;
  else
    out.invalid = true;
  return out;
}

PresenceLimitResolution read_presence_limit(const std::filesystem::path& repository) {
  const JsonFileRead read = read_json_file_checked(install_stamp_path(repository));
  std::optional<JsValue> stamp;
  if (read.state == "parsed" && read.document) stamp = js_value_of(read.document->root());
  return resolve_presence_limit(read, stamp ? &*stamp : nullptr);
}

}  // namespace morvik::engine
