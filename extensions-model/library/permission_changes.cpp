/*
 * Compares what an offered manifest asks for with what the installed one has, and lists the
 * differences as signals. `permission_map` turns each manifest into its JSON permission map, and
 * grants are then compared as sets of scope values in JSON text. `permission_changes` walks the
 * offered map for additions and changed scopes, the installed map for removals, and last the
 * skills and agents. When either map cannot be made, a single blocking signal replaces the whole
 * list.
 */
#include "extensions-model/library/permission_changes.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

namespace morvik::extensions {

const json::Words<Severity>& json_codec(json::Tag<Severity>) {
  static const json::Words<Severity> codec(
      "Severity", {{"note", Severity::note}, {"attention", Severity::attention}, {"blocking", Severity::blocking}});
  return codec;
}

const json::Record<ChangeSignal>& json_codec(json::Tag<ChangeSignal>) {
  static const auto codec = json::record<ChangeSignal>("ChangeSignal")
                                .field("code", &ChangeSignal::code)
                                .field("severity", &ChangeSignal::severity)
                                .field("message", &ChangeSignal::message)
                                .field("path", &ChangeSignal::path)
                                .field("source", &ChangeSignal::source);
  return codec;
}

namespace {

// The kind "permission-added" gives the code "extension.permission-added".
ChangeSignal signal(std::string_view kind, Severity severity, std::string message, std::string path) {
  return ChangeSignal{"extension." + std::string(kind), severity, std::move(message), std::move(path)};
}

// The values as the person reads them: each without the quotation marks around it.
std::string shown(const std::set<std::string>& values) {
  // Scope values are JSON text, so a string arrives with its quotation marks. The set is sorted,
  // so the same values give the same sentence whatever order the manifest lists them in.
  std::string out;
  for (std::string_view v : values) {
    while (v.starts_with('"')) v.remove_prefix(1);
    while (v.ends_with('"')) v.remove_suffix(1);
    out += (out.empty() ? "" : ", ") + std::string(v);
  }
  return out;
}

// `std::set_difference` needs both inputs sorted alike, which `std::set` ensures. The argument
// order matters: {a, b} minus {b, c} is {a}, and the reverse is {c}.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

// A permission written as null counts as not asked for, the same as one left out. The pointer
// leads into `map`, so the map must outlive it.
const nlohmann::ordered_json* grant(const nlohmann::ordered_json& map, const std::string& name) {
  const auto it = map.find(name);
  return it == map.end() || it->is_null() ? nullptr : &*it;
}

// The permission map as written, with every scope value worked out, so that text that cannot be
// written (not UTF-8) shows here and nowhere later.
std::optional<nlohmann::ordered_json> permission_map(const Manifest& m) {
  try {
    const json::Document written = serialize_manifest_value(m);
    const json::Value* permissions = written.root().find("permissions");
    nlohmann::ordered_json map = permissions != nullptr ? json::to_ordered(*permissions) : nlohmann::ordered_json();
    // Missing or null permissions become an empty object, so callers can walk and search the
    // result without a special case.
    if (!map.is_object()) map = nlohmann::ordered_json::object();
    // Called only for its exceptions: `dump` throws on a string that is not valid UTF-8. Failing
    // inside this `try` matters because `permission_changes` calls the same function again with no
    // handler of its own.
    for (const auto& [name, g] : map.items()) (void)grant_scope_values(g);
    return map;
  } catch (const std::exception&) {  // a manifest whose text cannot be written and read back
    return std::nullopt;
  }
}

}  // namespace

// `{"why":"x","paths":["a","b"]}` gives the two texts `"a"` and `"b"`, quotation marks included.
// Since `why` and values that are not arrays are passed over, a change in them raises no signal.
// `dump` keeps types apart: the string "1" and the number 1 are different values.
std::set<std::string> grant_scope_values(const nlohmann::ordered_json& grant) {
  std::set<std::string> values;
  if (!grant.is_object()) return values;
  for (const auto& [key, value] : grant.items()) {
    if (key == "why" || !value.is_array()) continue;
    for (const auto& element : value) values.insert(element.dump());
  }
  return values;
}

// The prefix keeps a skill and an agent with the same id apart.
std::set<std::string> project_capabilities(const Manifest& m) {
  std::set<std::string> out;
  for (const auto& s : m.contributes.skills) out.insert("skills." + s.id);
  for (const auto& a : m.contributes.agents) out.insert("agents." + a.id);
  return out;
}

// A null `installed` stands for nothing installed, so everything offered is reported as added.
std::vector<ChangeSignal> permission_changes(const Manifest* installed, const Manifest& offered) {
  const std::string& id = offered.id;
  const auto now = permission_map(offered);
  // The empty object is a present value, so having no installed manifest is not mistaken for an
  // unreadable one.
  const auto before = installed ? permission_map(*installed) : std::optional(nlohmann::ordered_json::object());
  if (!now || !before)
    return {
        signal("unreadable", Severity::blocking, "The permissions of " + id + " could not be compared.", "ext:" + id)};
  std::vector<ChangeSignal> changes;
  const auto at = [&](const std::string& name) { return "ext:" + id + "#" + name; };
  for (const auto& [name, offered_grant] : now->items()) {
    if (offered_grant.is_null()) continue;
    const auto* old = grant(*before, name);
    // A new permission gets one signal without its scopes; the `continue` also keeps the null
    // `old` from being dereferenced below.
    if (!old) {
      changes.push_back(signal("permission-added", Severity::attention, id + " now asks for " + name + ".", at(name)));
      continue;
    }
    const auto was = grant_scope_values(*old);
    const auto is = grant_scope_values(offered_grant);
    // One permission can give both signals: from {a, b} to {b, c} it is widened by c and narrowed
    // by a.
    if (const auto added = minus(is, was); !added.empty())
      changes.push_back(signal("permission-widened", Severity::attention,
                               id + " asks " + name + " for more: " + shown(added) + ".", at(name)));
    if (const auto removed = minus(was, is); !removed.empty())
      changes.push_back(signal("permission-narrowed", Severity::note,
                               id + " asks " + name + " for less: " + shown(removed) + ".", at(name)));
  }
  // The first loop sees only names in the offered map, so dropped permissions need this second
  // pass. A grant that the offer sets to null counts as dropped.
  for (const auto& [name, old_grant] : before->items()) {
    if (old_grant.is_null() || grant(*now, name)) continue;
    changes.push_back(signal("permission-removed", Severity::note, id + " no longer asks for " + name + ".", at(name)));
  }
  const auto had = installed ? project_capabilities(*installed) : std::set<std::string>{};
  // Only additions are told: a skill or agent that the offer drops raises no signal.
  for (const auto& capability : minus(project_capabilities(offered), had))
    changes.push_back(signal("project-capability-added", Severity::blocking,
                             id + " adds " + capability + ", which reaches into the person's projects.",
                             "ext:" + id + "#contributes." + capability));
  return changes;
}

}  // namespace morvik::extensions
