/*
 * Reports, for each command in a fixed catalogue, whether the repository's package.json really
 * runs the kit engine that command stands for. read_script_wiring loads the scripts table and
 * hands it to verify_row once per catalogue entry. verify_row expands the command through nested
 * package scripts into tokens, keeps the script files among them as a chain of links, and picks
 * one state from where those files lie, whether they exist and whether their imports resolve. The
 * commands are only read as text; none is run. One ImportCache is shared by all rows of a report.
 */
#include "engine/core/setup/script_wiring.hpp"

#include <algorithm>
#include <set>

#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/claims/claims.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/setup/import_scan.hpp"
#include "engine/core/setup/kit_files.hpp"
#include "engine/core/setup/kit_readings.hpp"

namespace morvik::engine {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view k_dispatcher = "check-brain.mjs";
constexpr std::string_view k_guard_purpose =
    "one of the five guards brain:check runs \u2014 wired here as its own script key";
// Bounds the expansion together with the visited set: expand_step stops once more than this many
// names have been visited, so at most 33 scripts are opened for one key.
constexpr std::size_t k_longest_chain = 32;

bool is_guard_file(std::string_view name) { return std::ranges::find(k_guard_scripts, name) != k_guard_scripts.end(); }

// Only these endings, in lower case, count as a file to check. A command such as "python build.py"
// therefore contributes no link.
bool is_script_name(std::string_view token) {
  return token.ends_with(".mjs") || token.ends_with(".cjs") || token.ends_with(".js");
}

// Compares the last path component, so "node_modules/.bin/run-s" is a runner too. "node" is not
// one: the file it is given is picked up directly as a script name.
bool is_runner(std::string_view token) {
  const std::string name = path_base_name(token);
  for (std::string_view r : {"npm", "pnpm", "yarn", "npx", "bun", "run-s", "run-p", "npm-run-all"})
    if (name == r) return true;
  return false;
}

// `tokens` holds the words of the command and of the scripts it reaches, in the order they are
// met, runners included; `dangling` holds names given to a runner that the scripts table lacks.
struct Expansion {
  std::vector<std::string> tokens, dangling;
};

// Depth first: the words of a nested script are added right after the runner that calls it, so
// files come out in the order they would run. `visited` is shared by the whole expansion, which
// ends cycles and also means a script called twice is expanded once.
void expand_step(const JsValue& table, const std::string& name, std::set<std::string>& visited, Expansion& out) {
  if (visited.contains(name) || visited.size() > k_longest_chain) return;
  visited.insert(name);
  const std::optional<std::string> command = script_command(table, name);
  if (!command) {
    out.dangling.push_back(name);
    return;
  }
  const std::vector<std::string> tokens = tokenise_command(*command);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    out.tokens.push_back(tokens[i]);
    if (!is_runner(tokens[i])) continue;
    std::size_t taken = 0;
    // Takes as many script names as follow the runner, so "run-s lint test" expands both. In "npm
    // run a && npm run b" the first runner expands a and stops at "&&"; since a name was already
    // taken, "&&" is not reported as dangling, and the second npm expands b. A file name also ends
    // the list, because the outer loop adds it as a token itself.
    for (std::size_t j = i + 1; j < tokens.size(); ++j) {
      const std::string& t = tokens[j];
      if (t == "run" || t.starts_with('-')) continue;
      if (is_script_name(t)) break;
      if (!script_command(table, t)) {
        if (taken == 0) out.dangling.push_back(t);
        break;
      }
      expand_step(table, t, visited, out);
      ++taken;
    }
  }
}

// One script file of the chain. `abs` is used for lookups, `shown` for messages; `outside` and
// `kit` are never both true.
struct Link {
  std::string abs;
  std::string shown;
  bool outside = false, kit = false;
};

// Whether `path` is the kit engine `name` of the repository `root`: inside it, in a folder "brain" of a
// folder "tools", letter case counting.
bool is_kit_engine(std::string_view root, std::string_view path, std::string_view name) {
  // The position is not tied to the top level: for root "/r", both "/r/tools/brain/x.mjs" and
  // "/r/packages/a/tools/brain/x.mjs" qualify.
  if (escapes_repository(relative_path(root, path))) return false;
  const std::string folder = path_dir_name(path);
  return path_base_name(path) == name && path_base_name(folder) == "brain" &&
         path_base_name(path_dir_name(folder)) == "tools";
}

// `k` counts from zero: k = 1 and n = 3 give " (step 2 of 3 in that chain)". A single file gets no
// step text.
std::string step_text(std::size_t k, std::size_t n) {
  if (n == 1) return "";
  return " (step " + std::to_string(k + 1) + " of " + std::to_string(n) + " in that chain)";
}

std::string join_shown(const std::vector<Link>& links) {
  std::string out;
  for (std::size_t i = 0; i < links.size(); ++i) out += (i ? ", " : "") + links[i].shown;
  return out;
}

// Text built from package.json goes through here, with a length bound, before it is put in a row's
// command, runs or detail.
std::string inert(std::string_view text, std::size_t bound) { return escape_human_text(text, profiles::label, bound); }

std::string wiring_quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// One row, for the repository text `root` (normalised, without a trailing "/").
WiringRow verify_row(const std::string& root, const JsValue& table, const WiringEntry& entry, ImportCache& imports) {
  WiringRow row{.key = std::string(entry.key),
                .label = std::string(entry.label),
                .purpose = std::string(entry.purpose),
                .tier = std::string(entry.tier),
                .member = std::string(entry.member),
                .flagship = entry.flagship};
  const std::string key = wiring_quoted(entry.key);
  const std::string probe(entry.probe);
  std::string detail;
  // Looks only in tools/brain at the repository root, and is used only when no script has the key,
  // to tell a file that merely lacks wiring from one that is not there.
  const bool present = path_exists(imports, resolve_path_text(root, "tools/brain/" + probe));
  const std::optional<std::string> command = script_command(table, entry.key);
  if (!command) {
    row.state = present ? "not-wired" : "absent";
    detail = present
                 ? "You have tools/brain/" + probe + ", but no " + key + " script runs it. Run it by path, or wire it."
                 : "tools/brain/" + probe + " is not in this repository, so this capability is not here to run.";
    row.detail = inert(detail, 1000);
    return row;
  }
  std::set<std::string> visited;
  Expansion expansion;
  expand_step(table, std::string(entry.key), visited, expansion);
  // Shared by the two loops below, so a guard that the command names itself is not added again
  // when the dispatcher brings in its guards. All candidates must be in it before the chain is
  // built.
  std::set<std::string> seen;
  std::vector<std::string> candidates;
  for (const std::string& t : expansion.tokens)
    if (!t.starts_with('-') && is_script_name(t) && seen.insert(t).second) candidates.push_back(t);
  std::vector<std::string> chain;
  for (const std::string& c : candidates) {
    chain.push_back(c);
    // The kit dispatcher stands for its guards as well, so their files are inserted right after
    // it, in its own folder: "tools/brain/check-brain.mjs" adds "tools/brain/" plus each guard
    // name. They are then checked like files the command names itself.
    if (!is_kit_engine(root, resolve_path_text(root, c), k_dispatcher)) continue;
    const std::size_t slash = c.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : c.substr(0, slash + 1);
    for (std::string_view g : k_guard_scripts)
      if (seen.insert(folder + std::string(g)).second) chain.push_back(folder + std::string(g));
  }
  std::vector<Link> links;
  for (const std::string& c : chain) {
    Link link;
    const std::string abs = resolve_path_text(root, c);
    const std::string relative = relative_path(root, abs);
    link.abs = abs;
    link.outside = escapes_repository(relative);
    // A path outside the repository is shown as the command wrote it; one inside is shown relative
    // to the root.
    link.shown = link.outside ? c : relative;
    // The file's own name is passed in, so only the folder is tested here; which engine it is gets
    // decided below.
    link.kit = !link.outside && is_kit_engine(root, abs, path_base_name(abs));
    links.push_back(std::move(link));
  }
  const bool own_is_dispatcher = entry.probe == k_dispatcher;
  // For the dispatcher's entry a guard run directly also counts as the entry's own engine, so a
  // brain:check that calls some guards by path is not taken for a foreign script. The other
  // entries accept only their own probe.
  const auto own_engine = [&](const Link& l) {
    const std::string name = path_base_name(l.abs);
    return l.kit && (name == entry.probe || (own_is_dispatcher && is_guard_file(name)));
  };
  const auto own = std::find_if(links.begin(), links.end(), own_engine);
  if (own != links.end())
    row.runs = inert(own->shown, 400);
  else if (!links.empty())
    row.runs = inert(links.front().shown, 400);
  row.command = inert(*command, 400);
  // Only the brain:check entry carries a reach. The set keeps each guard once, in alphabetical
  // order. Two guards called directly give reached 2 via "direct"; the kit dispatcher anywhere in
  // the chain gives 5 via "dispatcher".
  if (own_is_dispatcher) {
    GuardReach reach;
    bool dispatcher = false;
    std::set<std::string> guards;
    for (const Link& l : links) {
      if (!l.kit) continue;
      const std::string name = path_base_name(l.abs);
      if (name == k_dispatcher) dispatcher = true;
      if (is_guard_file(name)) guards.insert(name);
    }
    reach.guards.assign(guards.begin(), guards.end());
    reach.reached = dispatcher ? 5 : reach.guards.size();
    reach.via = dispatcher ? "dispatcher" : reach.guards.empty() ? "none" : "direct";
    row.reach = reach;
  }
  const std::string n = std::to_string(links.size());
  const auto first_outside = std::find_if(links.begin(), links.end(), [](const Link& l) { return l.outside; });
  // The states are tried in order and the first that fits wins: no file at all, none of the
  // entry's own, one outside the repository, one missing, then the imports. A later test relies on
  // the earlier ones; existence, for example, is only looked up once every link is known to be
  // inside.
  if (links.empty()) {
    row.state = "opaque";
    const bool runner = std::any_of(expansion.tokens.begin(), expansion.tokens.end(),
                                    [](const std::string& t) { return is_runner(t); });
    // A dangling name is the most precise reason, so it goes first. A runner without one covers a
    // script that only calls itself, and the last text covers a command like "echo ok".
    if (!expansion.dangling.empty())
      detail = key + " runs `" + *command + "`, and " + wiring_quoted(expansion.dangling.front()) +
               " is not a script in this package.json \u2014 the chain leads nowhere, so nothing here does this work.";
    else if (runner)
      detail = key + " runs `" + *command +
               "` \u2014 following it through this package.json never reaches a file, so there is nothing here that "
               "can be checked. Point it at tools/brain/" +
               probe + " to make it verifiable.";
    else
      detail = key + " runs `" + *command +
               "`, which names no script file \u2014 Morvik cannot tell whether that does this work, and does not "
               "assume it does.";
  } else if (own == links.end()) {
    // An outside file takes precedence over "foreign". Neither state looks at whether the files
    // exist or what they import.
    if (first_outside != links.end()) {
      row.state = "outside";
      detail = key + " runs a file OUTSIDE this repository (" + first_outside->shown +
               "). Whatever it does is not something this repository owns or can vouch for.";
    } else {
      row.state = "foreign";
      detail = links.size() == 1
                   ? key + " is a script of your own \u2014 it runs " + links.front().shown + ", not tools/brain/" +
                         probe + ". Morvik makes no claim about it and will not touch it."
                   : key + " is a composite script of your own \u2014 it runs " + n + " files (" + join_shown(links) +
                         ") and none of them is tools/brain/" + probe +
                         ". Morvik makes no claim about it and will not touch it.";
    }
  } else if (first_outside != links.end()) {
    // The entry's own engine is in the chain here, but one outside file is enough to withhold
    // "verified"; the step text says where it stands.
    row.state = "outside";
    detail = key + " runs a file OUTSIDE this repository (" + first_outside->shown + ")" +
             step_text(static_cast<std::size_t>(first_outside - links.begin()), links.size()) +
             ". Whatever it does is not something this repository owns or can vouch for.";
  } else {
    const auto gone =
        std::find_if(links.begin(), links.end(), [&](const Link& l) { return !path_exists(imports, l.abs); });
    if (gone != links.end()) {
      row.state = "broken-target";
      detail = key + " runs " + gone->shown + step_text(static_cast<std::size_t>(gone - links.begin()), links.size()) +
               ", and that file is not here. This command fails when you run it.";
    } else {
      // Every link is scanned even after a finding, because a missing static import outranks a
      // missing dynamic one wherever it stands. If step 1 lacks a dynamic import and step 3 a
      // static one, the row is "broken-import" and names step 3. Within each kind the earliest
      // step is kept.
      std::optional<std::pair<std::size_t, std::string>> broken, degraded;
      for (std::size_t i = 0; i < links.size(); ++i) {
        const ImportScan scan = unresolved_imports(links[i].abs, root, 400, &imports);
        if (scan.static_missing && !broken) broken.emplace(i, *scan.static_missing);
        if (scan.dynamic_missing && !degraded) degraded.emplace(i, *scan.dynamic_missing);
      }
      const auto named = [&](const std::string& p) { return relative_path_slashed(root, p); };
      if (broken) {
        row.state = "broken-import";
        detail = key + " runs " + links[broken->first].shown + step_text(broken->first, links.size()) +
                 ", which is here, but it needs " + named(broken->second) +
                 " and that file is not. This command fails on start-up.";
      } else if (degraded) {
        row.state = "degraded";
        detail = key + " runs " + links[degraded->first].shown + step_text(degraded->first, links.size()) +
                 ", which is here, but " + named(degraded->second) +
                 " \u2014 which it loads while running \u2014 is not. Expect this command to fail, or to do less than "
                 "it says.";
      } else {
        row.state = "verified";
        detail = links.size() == 1
                     ? key + " runs " + links.front().shown + "; that file and everything it loads are present."
                     : key + " runs " + n + " files in sequence (" + join_shown(links) +
                           "); every one of them, and everything they load, is present.";
      }
    }
  }
  row.verified = row.state == "verified";
  // Replaces the catalogue's general purpose with what this command really reaches. Rows in
  // another state keep the catalogue text, even when a reach was recorded.
  if (row.verified && row.reach) {
    const GuardReach& r = *row.reach;
    const nlohmann::json evidence = {
        {"reach", {{"declared", r.declared}, {"reached", r.reached}, {"via", r.via}, {"guards", r.guards}}}};
    if (r.reached >= r.declared) {
      row.purpose = render_catalogue_message("guards.reach", evidence,
                                             "your five guards \u2014 decisions record, structure, references, "
                                             "no-versioning & skills routing \u2014 reporting the worst thing any of "
                                             "them finds");
    } else {
      // Reached is below declared in this branch, so the subtraction further down cannot wrap.
      // With 2 reached of 5 declared, the text speaks of the other 3.
      std::string names;
      for (std::size_t i = 0; i < r.guards.size(); ++i) names += (i ? ", " : "") + r.guards[i];
      row.purpose = render_catalogue_message(
          "guards.reach.partial", evidence,
          std::to_string(r.reached) + " of your " + std::to_string(r.declared) +
              " declared guards \u2014 this command runs " + (names.empty() ? "none of them" : names) +
              ", so it cannot report what the other " + std::to_string(r.declared - r.reached) + " would find");
    }
  }
  row.detail = inert(detail, 1000);
  return row;
}

}  // namespace

const std::vector<WiringEntry>& wiring_catalogue() {
  // Built on the first call and then shared; the reference returned stays valid until the
  // program's static objects are destroyed.
  static const std::vector<WiringEntry> entries = [] {
    std::vector<WiringEntry> out = {
        {"brain:status", "brain-status.mjs", "Repository Intelligence",
         "your repository explains itself in one glance"},
        {"brain:check", "check-brain.mjs", "Brain health guards",
         "the health guards this command runs, reporting the worst thing any of them finds"},
        {"brain:adopt", "brain-adopt.mjs", "Agent adoption", "connect the brain to every AI tool you use"},
        {"brain:skills", "brain-skills.mjs", "Skills router", "route work to the right on-demand skill"},
        {"brain:correct", "brain-correct.mjs", "Record a correction",
         "what you tell it once, it keeps \u2014 as governed judgement, not chat"},
        {"brain:refs:radius", "refs-radius.mjs", "Reference blast-radius",
         "see what a change touches before you make it"},
        {"brain:version", "brain-version.mjs", "Brain version", "the kit release this brain is running"},
        {"brain:check:updates", "brain-check-updates.mjs", "Update check",
         "know when a newer kit release is available"},
        {"brain:upgrade", "brain-upgrade.mjs", "Upgrade the brain", "adopt a newer kit release non-destructively"},
        {"brain:check:regions", "check-regions.mjs", "Generated-region check",
         "verify the product's generated pages match the registries that produce them"},
    };
    // Must run before the guard entries are appended, or it would overwrite their "guard-key"
    // member with "capability".
    for (WiringEntry& e : out) {
      e.member = "capability";
      e.flagship = e.key == "brain:status";
    }
    static const std::vector<std::string> guard_labels = {"Guard: no-versioning", "Guard: structure",
                                                          "Guard: skills-router", "Guard: references", "Guard: record"};
    static const std::vector<std::string_view> guard_keys = {"brain:check:no-versioning", "brain:check:structure",
                                                             "brain:check:skills-router", "brain:check:references",
                                                             "brain:check:record"};
    // Key, script and label are paired by index alone, so the three lists must keep the same order
    // and k_guard_scripts needs at least as many elements as guard_keys. A new guard has to go
    // into all three at the same place.
    for (std::size_t i = 0; i < guard_keys.size(); ++i)
      out.push_back(
          {guard_keys[i], k_guard_scripts[i], guard_labels[i], k_guard_purpose, "active-default", "guard-key"});
    return out;
  }();
  return entries;
}

// Splits on JavaScript whitespace and does not interpret shell syntax: "a && b" gives three
// tokens, "a&&b" one.
std::vector<std::string> tokenise_command(std::string_view command) {
  std::vector<std::string> out;
  std::size_t at = 0;
  const auto space = [&](std::size_t p, std::size_t& length) {
    const text::Utf8Char c = text::decode_utf8_at(command, p);
    length = c.length;
    return is_js_whitespace(c.value);
  };
  while (at < command.size()) {
    std::size_t length = 0;
    if (space(at, length)) {
      at += length;
      continue;
    }
    const char c = command[at];
    // A quote groups words only at the start of a token, and is dropped: 'node "my file.mjs"'
    // gives node and my file.mjs. Inside a word it is an ordinary character, and an opening quote
    // with no partner falls through to the plain word below.
    if (c == '"' || c == '\'') {
      const std::size_t close = command.find(c, at + 1);
      if (close != std::string_view::npos) {
        out.emplace_back(command.substr(at + 1, close - at - 1));
        at = close + 1;
        continue;
      }
    }
    const std::size_t start = at;
    while (at < command.size() && !space(at, length)) at += length;
    out.emplace_back(command.substr(start, at - start));
  }
  return out;
}

// Looks a name up as a JavaScript property read would, since the scripts value may be an array:
// there "length" gives the element count and other names go through json_member. Nothing is
// returned when the name is missing or the table is neither kind.
std::optional<std::string> script_command(const JsValue& table, std::string_view name) {
  if (const JsObject* object = table.object()) {
    const JsValue* value = object->find(name);
    if (!value) return std::nullopt;
    return js_string_of_optional(value);
  }
  if (const JsArray* list = table.array()) {
    if (name == "length") return std::to_string(list->size());
    if (const JsValue* value = json_member(table, name)) return js_string_of_optional(value);
  }
  return std::nullopt;
}

WiringReport read_script_wiring(const fs::path& repository) {
  WiringReport report;
  const fs::path root = repository.lexically_normal();
  // Stays an empty object unless usable scripts are found, so every catalogue entry still gets a
  // row, "not-wired" or "absent", when package.json is missing or cannot be read.
  JsValue table = JsValue(JsObject());
  const JsonFileRead read = read_json_file_checked(root / "package.json");
  if (read.state != "absent") {
    report.has_package_json = true;
    if (read.state != "parsed" || !read.document) {
      report.unparseable_package_json = true;
    } else {
      const JsValue document = js_value_of(read.document->root());
      const JsObject* object = document.object();
      const JsValue* scripts = object ? object->find("scripts") : nullptr;
      // A document that is not an object, or scripts of another type such as a string, leaves the
      // table empty without marking the file unparseable.
      if (scripts && (scripts->object() || scripts->array())) {
        // A truthy "__unparseable" entry in a scripts object marks the file as unparseable, and
        // the scripts beside it are then not used.
        const JsValue* flag = scripts->object() ? scripts->object()->find("__unparseable") : nullptr;
        if (js_truthy(flag))
          report.unparseable_package_json = true;
        else
          table = *scripts;
      }
    }
  }
  // Each file's imports are read, and each path looked up, once for the whole report: the fifteen
  // keys share most of them.
  ImportCache imports;
  const std::string root_text = resolve_path_text(root.native(), "");
  // Rows come out in catalogue order, one per entry.
  for (const WiringEntry& entry : wiring_catalogue())
    report.capabilities.push_back(verify_row(root_text, table, entry, imports));
  return report;
}

}  // namespace morvik::engine
