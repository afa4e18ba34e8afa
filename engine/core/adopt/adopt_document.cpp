/*
 * Turns the results of an adopt run into JSON text: one document for a run that produced a plan
 * and a ledger, and a smaller one for a run that failed. `partition_surfaces_by_class` first sorts
 * the plan entries into lists of paths by action; `adopt_machine_document` then takes those lists
 * with the same entries and looks each path up again to print the whole entry. The ledger and its
 * outcome become the `operation` part, one object per row. Values of free shape from the ledger go
 * through `ordered_free_value`, which puts their keys in a fixed order. Nothing here keeps state
 * between calls.
 */
#include "engine/core/adopt/adopt_document.hpp"

#include <algorithm>
#include <array>

#include "engine/core/base/output.hpp"
#include "engine/core/surfaces/surface_lifecycle.hpp"
#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {
namespace {

// The position in this array is the key's rank, so moving a name changes the order in which keys
// are inserted in every free value.
constexpr std::array<std::string_view, 14> k_free_key_order = {
    "target",     "kind", "note",   "flag",    "value",   "state",     "problem",
    "suggestion", "code", "reason", "exclude", "include", "canonical", "duplicates"};

// A key that is not listed gets the array's size, 14, which places it after all the listed ones.
std::size_t free_key_rank(std::string_view key) {
  const auto at = std::find(k_free_key_order.begin(), k_free_key_order.end(), key);
  return static_cast<std::size_t>(at - k_free_key_order.begin());
}

// An absent text becomes null, while a present but empty one stays an empty string.
JsValue text_or_null(const std::optional<std::string>& text) { return text ? JsValue(*text) : JsValue(nullptr); }
// A view has no separate absent state, so here the empty text itself stands for absence and
// becomes null.
JsValue view_or_null(std::string_view text) { return text.empty() ? JsValue(nullptr) : JsValue(text); }

void put(JsObject& object, std::string_view key, JsValue value) {
  js_object_insert(object, std::string(key), std::move(value));
}

// An empty list gives an empty array, not null.
JsValue strings(const std::vector<std::string>& list) {
  JsArray out;
  for (const std::string& s : list) out.emplace_back(s);
  return JsValue(std::move(out));
}

// No evidence at all gives null, which a reader can tell from evidence that says `present` is
// false.
JsValue snapshot_json(const std::optional<WriteEvidence>& facts) {
  if (!facts) return nullptr;
  JsObject o;
  put(o, "present", facts->present);
  put(o, "bytes", static_cast<unsigned long long>(facts->bytes));
  put(o, "digest", text_or_null(facts->digest));
  return JsValue(std::move(o));
}

// Each row gets the same keys whatever happened to it: `write`, `postcondition` and `changes` are
// null when the row has none, rather than left out.
JsValue target_json(const governed::LedgerRow& row) {
  JsObject o;
  put(o, "target", row.target);
  put(o, "kind", row.kind);
  put(o, "tool", text_or_null(row.tool));
  put(o, "label", text_or_null(row.label));
  // Three answers are possible: true, false, or null when the row holds no answer. Passing the
  // optional's truth alone would merge the last two.
  put(o, "exists", row.exists ? JsValue(*row.exists) : JsValue(nullptr));
  put(o, "custody", text_or_null(row.custody));
  put(o, "consent", row.consent);
  put(o, "action", text_or_null(row.action));
  put(o, "planned", row.planned);
  JsArray pre;
  for (const governed::Precondition& p : row.preconditions) {
    JsObject po;
    put(po, "name", p.name);
    put(po, "held", p.held);
    put(po, "detail", text_or_null(p.detail));
    pre.emplace_back(std::move(po));
  }
  put(o, "preconditions", JsValue(std::move(pre)));
  put(o, "attempted", row.attempted);
  if (row.write) {
    JsObject w;
    put(w, "state", row.write->state);
    put(w, "outcome", row.write->outcome);
    put(w, "mutated", row.write->mutated);
    put(w, "before", snapshot_json(row.write->before));
    put(w, "after", snapshot_json(row.write->after));
    put(o, "write", JsValue(std::move(w)));
  } else {
    put(o, "write", nullptr);
  }
  if (row.postcondition) {
    JsObject p;
    put(p, "held", row.postcondition->held);
    put(p, "problem", text_or_null(row.postcondition->problem));
    put(o, "postcondition", JsValue(std::move(p)));
  } else {
    put(o, "postcondition", nullptr);
  }
  if (row.changes) {
    JsObject c;
    put(c, "populated", strings(row.changes->populated));
    put(c, "refreshed", strings(row.changes->refreshed));
    put(c, "preserved", strings(row.changes->preserved));
    put(c, "removed", strings(row.changes->removed));
    put(o, "changes", JsValue(std::move(c)));
  } else {
    put(o, "changes", nullptr);
  }
  put(o, "verdict", text_or_null(row.verdict));
  put(o, "reason", text_or_null(row.reason));
  put(o, "detail", text_or_null(row.detail));
  return JsValue(std::move(o));
}

// The elements keep their order; only the keys inside them are rearranged.
JsValue free_list(const std::vector<nlohmann::json>& values) {
  JsArray out;
  for (const nlohmann::json& v : values) out.push_back(ordered_free_value(v));
  return JsValue(std::move(out));
}

// `applied` repeats the ledger's mode, so it is true even for an apply run that changed nothing;
// `mutated` comes from the outcome instead.
JsValue operation_json(const governed::Ledger& ledger, const governed::OperationOutcome& outcome) {
  JsObject o;
  put(o, "operation", ledger.operation);
  put(o, "command", ledger.command);
  put(o, "mode", ledger.mode);
  put(o, "applied", ledger.mode == "apply");
  put(o, "outcome", outcome.state);
  put(o, "complete", outcome.complete);
  put(o, "mutated", outcome.mutated);
  put(o, "consequence", outcome.consequence);
  put(o, "reason", outcome.reason);
  put(o, "request", ordered_free_value(ledger.request));
  put(o, "requestRefusals", free_list(ledger.request_refusals));
  put(o, "notes", free_list(ledger.notes));
  JsArray targets;
  for (const governed::LedgerRow& row : ledger.rows) targets.push_back(target_json(row));
  put(o, "targets", JsValue(std::move(targets)));
  JsObject sets, counts;
  // The names drive the loop, so every set name appears even when `outcome.sets` is shorter: with
  // two sets filled, the third name gets an empty array and a count of 0.
  for (std::size_t i = 0; i < std::size(governed::k_set_names); ++i) {
    const std::vector<std::string> none;
    const std::vector<std::string>& set = i < outcome.sets.size() ? outcome.sets[i] : none;
    put(sets, governed::k_set_names[i], strings(set));
    put(counts, governed::k_set_names[i], static_cast<unsigned long long>(set.size()));
  }
  put(o, "sets", JsValue(std::move(sets)));
  put(o, "counts", JsValue(std::move(counts)));
  return JsValue(std::move(o));
}

// The result follows the order of `paths`. A path without an entry is dropped, and where several
// entries share a path the first one is used each time.
JsValue entries_for(const std::vector<std::string>& paths, const std::vector<SurfacePlanEntry>& entries) {
  JsArray out;
  for (const std::string& path : paths) {
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.path == path; });
    if (entry != entries.end()) out.push_back(adopt_entry_json(*entry));
  }
  return JsValue(std::move(out));
}

bool writes(std::string_view action) {
  return action == "create-file" || action == "add-block" || action == "refresh-block";
}

}  // namespace

// An entry lands in at most one list, since its action is a single string. One with any other
// action is in none of them, and shows up only under `entries` in the document.
SurfacePartition partition_surfaces_by_class(const std::vector<SurfacePlanEntry>& entries) {
  SurfacePartition out;
  for (const SurfacePlanEntry& e : entries) {
    if (writes(e.action)) out.will_write.push_back(e.path);
    if (e.action == "skip-excluded") out.skipped.push_back(e.path);
    if (e.action == "preserve-yours" || e.action == "preserve-unrecorded") out.preserved.push_back(e.path);
  }
  return out;
}

JsValue ordered_free_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return nullptr;
    case nlohmann::json::value_t::boolean:
      return value.get<bool>();
    // Unsigned numbers are read apart from signed ones because a value above 9223372036854775807
    // does not fit in a `long long`.
    case nlohmann::json::value_t::number_unsigned:
      return value.get<unsigned long long>();
    case nlohmann::json::value_t::number_integer:
      return value.get<long long>();
    case nlohmann::json::value_t::number_float:
      return value.get<double>();
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary: {
      JsArray out;
      for (const nlohmann::json& v : value) out.push_back(ordered_free_value(v));
      return JsValue(std::move(out));
    }
    // Objects leave the switch here; every other type has already returned.
    case nlohmann::json::value_t::object:
      break;
  }
  std::vector<std::string> keys;
  for (const auto& [key, v] : value.items()) keys.push_back(key);
  // Listed keys come first by rank, the rest alphabetically: zeta, note, alpha, kind becomes kind,
  // note, alpha, zeta. Two keys of equal rank below 14 would be the same key, so the comparison
  // answers false for them, as a strict ordering must.
  std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    const std::size_t ra = free_key_rank(a), rb = free_key_rank(b);
    if (ra != rb) return ra < rb;
    return ra == k_free_key_order.size() && a < b;
  });
  JsObject out;
  // The recursion applies the same key order at every depth.
  for (const std::string& key : keys) js_object_insert(out, key, ordered_free_value(value.at(key)));
  return JsValue(std::move(out));
}

// Without a `row`, the tool, label and ownership are passed as empty text, not as null.
JsValue adopt_entry_json(const SurfacePlanEntry& entry) {
  JsObject o;
  put(o, "tool", entry.row ? entry.row->tool : std::string_view());
  put(o, "label", entry.row ? entry.row->label : std::string_view());
  put(o, "path", entry.path);
  put(o, "present", entry.present);
  put(o, "excluded", entry.excluded);
  put(o, "action", entry.action);
  put(o, "ownership", entry.row ? entry.row->ownership : std::string_view());
  put(o, "fileExists", entry.file_exists);
  put(o, "lifecycle", text_or_null(entry.lifecycle));
  // `transition` is left out altogether unless the entry is declared, has a lifecycle state, and
  // the lookup finds a transition for that state and action. Its inner `action` is the
  // transition's own and can be null, unlike the entry's `action` above.
  if (entry.lifecycle && entry.declared) {
    if (const LifecycleTransition* t = lifecycle_transition_for(*entry.lifecycle, entry.action)) {
      JsObject tr;
      put(tr, "from", *entry.lifecycle);
      put(tr, "event", view_or_null(t->event));
      put(tr, "action", t->action ? JsValue(*t->action) : JsValue(nullptr));
      put(tr, "authority", view_or_null(t->authority));
      put(tr, "evidence", view_or_null(t->evidence));
      put(tr, "to", t->to);
      put(tr, "means", t->means);
      put(o, "transition", JsValue(std::move(tr)));
    }
  }
  JsObject read;
  put(read, "state", entry.read.state);
  put(read, "code", text_or_null(entry.read.code));
  put(read, "kind", text_or_null(entry.read.kind));
  put(o, "read", JsValue(std::move(read)));
  // These two reasons are left out when absent, whereas `lifecycle` and the `read` details are
  // printed as null.
  if (entry.preserved_reason) put(o, "preservedReason", *entry.preserved_reason);
  if (entry.refused_reason) put(o, "refusedReason", *entry.refused_reason);
  return JsValue(std::move(o));
}

// `lists` must have been made from these `entries`, because a path that matches none of them
// vanishes from its list without an error. An entry that is in a list is printed twice, in full
// both times.
std::string adopt_machine_document(std::string_view repo_root, const std::vector<SurfacePlanEntry>& entries,
                                   const SurfacePartition& lists, const governed::Ledger& ledger,
                                   const governed::OperationOutcome& outcome) {
  JsObject doc;
  put(doc, "repoRoot", repo_root);
  JsArray all;
  for (const SurfacePlanEntry& e : entries) all.push_back(adopt_entry_json(e));
  put(doc, "entries", JsValue(std::move(all)));
  put(doc, "willWrite", entries_for(lists.will_write, entries));
  put(doc, "skipped", entries_for(lists.skipped, entries));
  put(doc, "preserved", entries_for(lists.preserved, entries));
  put(doc, "operation", operation_json(ledger, outcome));
  std::string out = json_stringify_pretty(JsValue(std::move(doc)));
  out += '\n';
  return out;
}

// The four lists are present but empty, so a reader can walk them without first checking for
// failure. `operation` is a plain string here, where the other document has an object, and `error`
// appears only in this one.
std::string adopt_failure_document(bool apply, std::string_view repo_root, std::string_view error) {
  JsObject doc;
  put(doc, "operation", apply ? "apply" : "plan");
  put(doc, "repoRoot", repo_root);
  for (std::string_view key : {"entries", "willWrite", "skipped", "preserved"}) put(doc, key, JsValue(JsArray()));
  JsObject detail;
  put(detail, "detail", escape_human_text(error, profiles::label, 300));
  put(doc, "error", JsValue(std::move(detail)));
  std::string out = json_stringify_pretty(JsValue(std::move(doc)));
  out += '\n';
  return out;
}

}  // namespace morvik::engine
