#include "extensions-model/validation/validate.hpp"

#include <algorithm>
#include <array>

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/spawn_rule.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {
namespace {

constexpr std::array<std::string_view, 12> k_members = {"id",          "name",     "publisher",   "version",
                                                        "ide_api",     "kind",     "entry",       "assets",
                                                        "description", "homepage", "permissions", "contributes"};
constexpr std::array<std::string_view, 8> k_required = {"id",      "name", "publisher",   "version",
                                                        "ide_api", "kind", "permissions", "contributes"};

// Unicode scalar values in valid UTF-8: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool contains(const std::vector<std::string>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::string item(std::string_view list, std::size_t i) {
  return "contributes." + std::string(list) + "[" + std::to_string(i) + "]";
}

void check_publisher_and_id(const json::Value& value, Problems& problems) {
  const auto id = read_text_field(value, "id", "", problems);
  const auto publisher = read_text_field(value, "publisher", "", problems);
  const auto name = read_text_field(value, "name", "", problems);
  if (publisher) {
    const bool ok = publisher->size() >= 2 && publisher->size() <= 32 && is_valid_id_part(*publisher);
    if (!ok)
      push_manifest_problem(problems, ProblemKind::bad_id, "publisher",
                            "The publisher \"" + *publisher +
                                "\" may use only lower-case letters, digits and hyphens, beginning with a letter, 2 to "
                                "32 of them.");
  }
  if (id) {
    if (!is_valid_extension_id(*id)) {
      push_manifest_problem(problems, ProblemKind::bad_id, "id",
                            "The id \"" + *id +
                                "\" may use only lower-case letters, digits and hyphens, in words joined by dots — "
                                "the publisher first, as in morvik.harbour-theme — at most 64 characters.");
    } else if (publisher && !id->starts_with(*publisher + ".")) {
      push_manifest_problem(problems, ProblemKind::not_its_publishers, "id",
                            "The id \"" + *id + "\" must begin with its publisher, \"" + *publisher +
                                ".\", so no one can publish under another's name.");
    }
  }
  if (name && (text::trim_white_space(*name).empty() || scalar_count(*name) > 60))
    push_manifest_problem(problems, ProblemKind::wrong_type, "name",
                          "The name a person sees must have words, at most 60 characters.");
}

// Whether the kind list names "program"; its faults become problems.
bool check_kind(const json::Value& value, Problems& problems) {
  const json::Value* kind = value.find("kind");
  if (!kind) return false;
  if (!kind->is_array() || kind->size == 0) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "kind",
                          "`kind` must list what it is: [\"pack\"], [\"program\"], or both.");
    return false;
  }
  bool pack = false, program = false;
  std::size_t i = 0;
  for (const auto& e : kind->elements()) {
    const std::string place = "kind[" + std::to_string(i++) + "]";
    bool* seen = e.is_string() && e.string() == "pack"      ? &pack
                 : e.is_string() && e.string() == "program" ? &program
                                                            : nullptr;
    if (!seen) {
      push_manifest_problem(problems, ProblemKind::unknown_kind, place,
                            "There is no kind of extension called " +
                                (e.is_string() ? "\"" + std::string(e.string()) + "\"" : std::string("that")) +
                                "; there are packs and programs.");
    } else if (*seen) {
      push_manifest_problem(problems, ProblemKind::duplicate, place, "`kind` names the same kind twice.");
    }
    if (seen) *seen = true;
  }
  return program;
}

void check_entry_and_assets(const json::Value& value, bool program, Problems& problems) {
  const json::Value* entry = value.find("entry");
  if (program && !entry) {
    push_manifest_problem(problems, ProblemKind::entry_mismatch, "entry",
                          "A program needs an entry: the path of its .wasm component in the bundle.");
  } else if (entry && !entry->is_string()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "entry",
                          "`entry` must be the path of the component in the bundle.");
  } else if (entry && program) {
    check_bundle_path("entry", entry->string(), problems);
    if (!entry->string().ends_with(".wasm"))
      push_manifest_problem(problems, ProblemKind::entry_mismatch, "entry",
                            "A program's entry is its WebAssembly component, a .wasm file; \"" +
                                std::string(entry->string()) + "\" is not.");
  } else if (entry) {
    push_manifest_problem(problems, ProblemKind::entry_mismatch, "entry",
                          "A pack has no code, so it has no entry; say \"program\" in its kind if it carries one.");
  }
  const json::Value* assets = value.find("assets");
  if (!assets) return;
  if (!assets->is_array()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "assets",
                          "`assets` must be a list of paths inside the bundle.");
    return;
  }
  std::size_t i = 0;
  for (const auto& a : assets->elements()) {
    const std::string place = "assets[" + std::to_string(i++) + "]";
    if (a.is_string())
      check_bundle_path(place, a.string(), problems);
    else
      push_manifest_problem(problems, ProblemKind::wrong_type, place, "Each asset is a path inside the bundle.");
  }
}

// The place a panel's placement names, when it is one the host knows.
std::optional<std::string> placement_place(std::string_view placement, const HostProfile& host) {
  if (placement == "settings") return std::string(placement);
  if (placement.starts_with("room:") && contains(host.places, placement.substr(5))) return std::string(placement);
  auto alias = host.aliases.find(std::string(placement));
  if (alias != host.aliases.end() && contains(host.places, alias->second)) return std::string(placement);
  return std::nullopt;
}

void check_contributions(const Manifest& m, const json::Value& raw, const HostProfile& host, Problems& problems) {
  const Permissions& p = m.permissions;
  const Contributes& c = m.contributes;
  const std::vector<Spawn> no_rules;
  const auto& rules = p.process_spawn ? p.process_spawn->run : no_rules;
  if (!c.actions.empty() && !p.actions_register)
    push_missing_permission_problem("contributes.actions", "actions", "actions:register", problems);
  for (std::size_t i = 0; i < c.actions.size(); ++i) {
    const auto* spawn = std::get_if<Spawn>(&c.actions[i].run);
    if (spawn && !rule_matches_path(rules, spawn->program, spawn->args))
      push_manifest_problem(problems, ProblemKind::not_asked, item("actions", i) + ".run.spawn",
                            "It runs " + spawn->program +
                                " with arguments its process:spawn does not ask for; the person is asked for every "
                                "program an extension runs.");
  }
  for (std::size_t i = 0; i < c.skills.size(); ++i)
    check_bundle_path(item("skills", i) + ".path", c.skills[i].path, problems);
  for (std::size_t i = 0; i < c.profiles.size(); ++i)
    check_bundle_path(item("profiles", i) + ".path", c.profiles[i].path, problems);
  for (std::size_t i = 0; i < c.panels.size(); ++i) {
    const Panel& panel = c.panels[i];
    check_bundle_path(item("panels", i) + ".entry", panel.entry, problems);
    const std::string place = item("panels", i) + ".placement";
    if (!placement_place(panel.placement, host)) {
      push_manifest_problem(problems, ProblemKind::bad_scope, place,
                            "There is no place called \"" + panel.placement + "\" for a panel.");
    } else if (!p.ui_panel || !contains(p.ui_panel->placements, panel.placement)) {
      push_missing_permission_problem(place, "a panel in " + panel.placement, "ui:panel with " + panel.placement,
                                      problems);
    }
  }
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const auto& kinds = c.events[i].kinds;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const std::string place = item("events", i) + ".kinds[" + std::to_string(k) + "]";
      if (!contains(host.event_kinds, kinds[k]))
        push_manifest_problem(problems, ProblemKind::unresolved, place,
                              "There is no kind of event called \"" + kinds[k] + "\".");
      else if (!p.events_subscribe || !contains(p.events_subscribe->kinds, kinds[k]))
        push_missing_permission_problem(place, "a handler for " + kinds[k], "events:subscribe with " + kinds[k],
                                        problems);
    }
  }
  for (std::size_t i = 0; i < c.agents.size(); ++i) {
    const AgentAdapter& agent = c.agents[i];
    if (!rule_matches_path(rules, agent.program, agent.args))
      push_missing_permission_problem(item("agents", i), "an agent that runs " + agent.program,
                                      "process:spawn for " + agent.program, problems);
  }
  const json::Value* contributes = raw.find("contributes");
  if (!host.editor && contributes && contributes->find("editor"))
    push_manifest_problem(problems, ProblemKind::not_open_yet, "contributes.editor",
                          "\"editor\" is not open yet: this host's editor takes no editor contributions.");
  if (!c.profiles.empty() && !contains(host.first_party, m.publisher))
    push_manifest_problem(problems, ProblemKind::not_open_yet, "contributes.profiles",
                          "\"" + m.publisher +
                              "\" is not a first-party publisher for this host, and an agent profile from anywhere "
                              "else is not offered yet: it waits for the review that third-party publishing needs "
                              "(ext:D-004). Nothing was installed, and its profiles were not quietly left out.");
}

// A file of the pack by its relative name, within the pack's size limits.
std::expected<std::string, std::string> read_pack_file(const std::filesystem::path& folder, std::string_view name) {
  if (path_escape_reason(name)) return std::unexpected("The pack's " + std::string(name) + " leaves the pack.");
  const std::uint64_t limit = name == "manifest.json" ? 256 * 1024 : name.ends_with(".wasm") ? 32 << 20 : 512 * 1024;
  auto bytes = fs::read_file(folder / name, limit);
  if (!bytes)
    return std::unexpected("The pack's " + std::string(name) + " cannot be read (" + bytes.error().reason + ").");
  return std::move(*bytes);
}

}  // namespace

ManifestVerdict parse_manifest_text(std::string_view text, const HostProfile& host) {
  auto doc = json::parse(text, json::Keys::last_wins);
  if (!doc)
    return std::unexpected(Problems{{"", "The manifest is not JSON (" + doc.error() + ").", ProblemKind::not_json}});
  return validate_manifest(doc->root(), host);
}

ManifestVerdict validate_manifest(const json::Value& value, const HostProfile& host) {
  Problems problems;
  if (!value.is_object()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "", "A manifest is a JSON object.");
    return std::unexpected(std::move(problems));
  }
  for (const auto& m : value.object_members()) {
    if (std::find(k_members.begin(), k_members.end(), m.key) != k_members.end()) continue;
    push_manifest_problem(problems, ProblemKind::unknown_field, m.key,
                          "`" + std::string(m.key) +
                              "` is not part of a manifest; it has id, name, publisher, version, ide_api, kind, entry, "
                              "assets, description, homepage, permissions, contributes.");
  }
  for (auto key : k_required) {
    if (!value.find(key))
      push_manifest_problem(problems, ProblemKind::missing, key,
                            "The manifest has no `" + std::string(key) + "`; every manifest needs one.");
  }
  check_publisher_and_id(value, problems);
  const bool program = check_kind(value, problems);
  check_entry_and_assets(value, program, problems);
  auto manifest = read_manifest_value(value);
  if (!manifest) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "",
                          "The manifest is not in the shape a host reads (" + manifest.error() + ").");
    return std::unexpected(std::move(problems));
  }
  check_contributions(*manifest, value, host, problems);
  if (!problems.empty()) return std::unexpected(std::move(problems));
  return std::move(*manifest);
}

std::vector<PermissionAsk> manifest_permission_list(const Permissions& p) {
  std::vector<PermissionAsk> asks;
  auto add = [&](std::string_view name, const auto& grant, const std::vector<std::string>& scope) {
    if (grant) asks.push_back({std::string(name), scope, grant->why});
  };
  const std::vector<std::string> none;
  add(k_permission_keys[0], p.fs_read, p.fs_read ? p.fs_read->paths : none);
  add(k_permission_keys[1], p.fs_write, p.fs_write ? p.fs_write->paths : none);
  add(k_permission_keys[2], p.network_connect, p.network_connect ? p.network_connect->hosts : none);
  std::vector<std::string> runs;
  if (p.process_spawn) {
    for (const auto& s : p.process_spawn->run) {
      std::string line = s.program;
      for (const auto& a : s.args) line += " " + a;
      runs.push_back(std::move(line));
    }
  }
  add(k_permission_keys[3], p.process_spawn, runs);
  add(k_permission_keys[4], p.events_subscribe, p.events_subscribe ? p.events_subscribe->kinds : none);
  add(k_permission_keys[5], p.brain_read, p.brain_read ? p.brain_read->views : none);
  add(k_permission_keys[6], p.actions_register, none);
  add(k_permission_keys[7], p.ui_panel, p.ui_panel ? p.ui_panel->placements : none);
  add(k_permission_keys[8], p.project_read, none);
  return asks;
}

std::string pack_content_hash(std::string_view manifest_text, const std::map<std::string, std::string>& files) {
  std::string stream;
  auto append = [&](std::string_view name, std::string_view bytes) {
    stream += name;
    stream.push_back('\0');
    std::uint64_t n = bytes.size();
    for (int i = 0; i < 8; ++i) stream.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    stream += bytes;
  };
  append("manifest.json", manifest_text);
  for (const auto& [name, bytes] : files) append(name, bytes);
  return "sha256:" + crypto::sha256_hex(stream);
}

std::expected<CheckedPack, std::string> component_check(const std::filesystem::path& folder, const HostProfile& host) {
  auto text = read_pack_file(folder, "manifest.json");
  if (!text) return std::unexpected(text.error());
  if (!text::is_valid_utf8(*text)) return std::unexpected("The pack's manifest.json is not text (UTF-8).");
  auto verdict = parse_manifest_text(*text, host);
  if (!verdict) {
    Problems shown;
    for (const auto& p : verdict.error())
      shown.push_back({p.path, p.message + " (" + std::string(problem_kind_text(p.kind)) + ")", p.kind});
    return std::unexpected("The pack was refused: " + join_distinct_names(shown));
  }
  CheckedPack pack{std::move(*verdict), std::move(*text), {}, {}};
  std::vector<std::string> names;
  if (pack.manifest.entry && pack.manifest.is_program()) names.push_back(*pack.manifest.entry);
  for (const auto& s : pack.manifest.contributes.skills) names.push_back(s.path);
  for (const auto& p : pack.manifest.contributes.profiles) names.push_back(p.path);
  for (const auto& p : pack.manifest.contributes.panels) names.push_back(p.entry);
  for (const auto& name : names) {
    auto bytes = read_pack_file(folder, name);
    if (!bytes) return std::unexpected(bytes.error());
    pack.files[name] = std::move(*bytes);
  }
  pack.pack_hash = pack_content_hash(pack.manifest_text, pack.files);
  return pack;
}

}  // namespace morvik::extensions
