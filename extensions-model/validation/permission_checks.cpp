/*
 * Judges the `permissions` member of a manifest and turns each fault into an entry in the caller's
 * problem list, so one run can report several. check_manifest_permissions hands each member to
 * check_permission, which settles the name against the dialect's lists, then the shape of its
 * object, and then passes each scope element to check_scope_element. What passes along the way is
 * gathered in one PermissionScopes, which can be partly filled even when problems were recorded,
 * so it has to be read beside the problem list. The program checks need no dialect and can be
 * called on their own.
 */
#include "extensions-model/validation/permission_checks.hpp"

#include <algorithm>
#include <array>

#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/dialect.hpp"

namespace morvik::extensions {
namespace {

constexpr std::string_view k_host_example = "api.github.com";

// The views are fixed here rather than taken from the dialect. The refusal sentence in
// check_scope_element spells them out by hand, so a change here needs the same change there.
constexpr std::array<std::string_view, 5> k_views = {"decisions", "intent", "plan", "status", "questions"};

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An entry covers its own name and whatever follows that name and a colon: "keys" covers
// "keys:read" but not "keyset". An empty result means the name is not on the list, so an entry
// needs a reason with words in it to take effect.
std::string_view never_granted_reason(const Dialect& dialect, std::string_view name) {
  for (const auto& never : dialect.never_granted)
    if (name == never.name ||
        (name.starts_with(never.name) && name.size() > never.name.size() && name[never.name.size()] == ':'))
      return never.reason;
  return {};
}

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Takes the name one dot-separated label at a time; "api.github.com" gives "api", "github" and
// "com". A single label such as "localhost" is enough, while an empty name fails on its first
// label.
bool is_host_name(std::string_view name) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // The empty test has to come first, because front() and back() need at least one character. It
    // is also what refuses "a..com", whose middle label is empty.
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return lower_or_digit(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Wildcards are settled before the port and the name, since `*` is no label character and would
// otherwise be reported as a bad name rather than as reaching anywhere.
void check_host(std::string_view path, std::string_view host, Problems& problems) {
  const auto anywhere = [&] {
    push_manifest_problem(problems, ProblemKind::scope_escapes, path,
                          in_quotes(host) + " would reach anywhere; network:connect names the hosts it reaches.");
  };
  // `name` is cut down step by step while `host` stays whole, so the messages quote what the
  // manifest says.
  std::string_view name = host;
  if (name == "*") return anywhere();
  if (name.starts_with("*.")) {
    name.remove_prefix(2);
    // After "*." at least two labels must remain: "*.example.com" leaves "example.com" and goes
    // on, while "*.com" leaves "com" and stops here.
    if (name.find('.') == std::string_view::npos) return anywhere();
  }
  bool ok = true;
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    const std::string_view port = name.substr(colon + 1);
    ok = !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    name = name.substr(0, colon);
  }
  if (!ok || !is_host_name(name))
    push_manifest_problem(problems, ProblemKind::bad_scope, path,
                          in_quotes(host) + " is not a host name: give the name alone, such as " +
                              std::string(k_host_example) + " — no https://, no path.");
}

void check_path_scope(std::string_view path, std::string_view value, Problems& problems) {
  std::string_view rest;
  // The prefixes are matched exactly, case included, so "Project:x" is refused. The 8 and 5 are
  // their lengths: "data:../x" leaves "../x" to be judged.
  if (value.starts_with("project:"))
    rest = value.substr(8);
  else if (value.starts_with("data:"))
    rest = value.substr(5);
  else
    return push_manifest_problem(problems, ProblemKind::bad_scope, path,
                                 in_quotes(value) +
                                     " must begin with project: (a project's root) or data: (the extension's own "
                                     "folder).");
  // A bare "project:" or "data:" is allowed and names the whole root, so there is no path to test.
  if (rest.empty()) return;
  if (auto reason = path_escape_reason(rest))
    push_manifest_problem(problems, ProblemKind::scope_escapes, path,
                          in_quotes(value) + " escapes its scope (" + *reason +
                              "); a path stays inside a project or the extension's own folder.");
}

// The sentence for a scope element that is not a string.
std::string not_a_name(std::string_view scope) {
  // Any word not tested here falls through to the sentence about views, so a new scope needs its
  // own line. "run" does not arrive, because check_scope_element deals with it earlier.
  if (scope == "paths") return "Each path is words: project: or data:, then a path.";
  if (scope == "hosts") return "Each host is a name, such as " + std::string(k_host_example) + ".";
  if (scope == "kinds") return "Each kind of event is a name, such as landed.";
  if (scope == "placements") return "Each placement is a name, such as room:build.";
  return "Each view is a name, such as decisions.";
}

// Paths, hosts and views are only judged; programs, kinds and placements that pass are also stored
// in `scopes`. A scope word that matches no branch is treated as a list of views.
void check_scope_element(std::string_view scope, const std::string& path, const json::Value& element,
                         const Dialect& dialect, PermissionScopes& scopes, Problems& problems) {
  // This comes before the string test because a program is an object, not a string.
  if (scope == "run") {
    // A program whose arguments drew problems is still kept; it is left out only when check_spawn
    // gives none.
    if (auto spawn = check_spawn(path, element, problems)) scopes.spawns.push_back(std::move(*spawn));
    return;
  }
  if (!element.is_string()) return push_manifest_problem(problems, ProblemKind::wrong_type, path, not_a_name(scope));
  const std::string_view value = element.string();
  if (scope == "paths") return check_path_scope(path, value, problems);
  if (scope == "hosts") return check_host(path, value, problems);
  if (scope == "kinds") {
    if (std::find(dialect.event_kinds.begin(), dialect.event_kinds.end(), value) != dialect.event_kinds.end())
      scopes.kinds.emplace(value);
    else
      push_manifest_problem(
          problems, ProblemKind::bad_scope, path,
          "There is no kind of event called " + in_quotes(value) + "; " + dialect.event_kind_hint + ".");
    return;
  }
  // A placement is stored as the manifest writes it, so an alias such as "side" stays "side" here.
  if (scope == "placements") {
    if (is_offered_placement(dialect, value))
      scopes.placements.emplace(value);
    else
      push_manifest_problem(problems, ProblemKind::bad_scope, path,
                            "There is no place called " + in_quotes(value) + "; " + dialect.placement_hint + ".");
    return;
  }
  if (std::find(k_views.begin(), k_views.end(), value) == k_views.end())
    push_manifest_problem(problems, ProblemKind::bad_scope, path,
                          "There is no view of the brain called " + in_quotes(value) +
                              "; the views are decisions, intent, plan, status, questions.");
}

// The three name checks each return at once, so a refused name draws a single problem and its
// value is not looked at.
void check_permission(std::string_view name, const json::Value& value, const Dialect& dialect, PermissionScopes& scopes,
                      Problems& problems) {
  const std::string path = "permissions." + std::string(name);
  if (auto reason = never_granted_reason(dialect, name); !reason.empty())
    return push_manifest_problem(
        problems, ProblemKind::never_granted, path,
        in_quotes(name) + " can never be granted to an extension: " + std::string(reason) + ".");
  // Only the exact name matches here, unlike the never-granted list, which also covers names
  // continued after a colon.
  for (const auto& later : dialect.not_offered_yet)
    if (name == later.name)
      return push_manifest_problem(problems, ProblemKind::not_open_yet, path,
                                   in_quotes(name) + " is not offered yet: " + std::string(later.reason) + ".");
  const auto offered =
      std::find_if(dialect.offered.begin(), dialect.offered.end(), [&](const auto& p) { return p.name == name; });
  if (offered == dialect.offered.end()) {
    std::string names;
    for (const auto& p : dialect.offered) names += (names.empty() ? "" : ", ") + std::string(p.name);
    return push_manifest_problem(
        problems, ProblemKind::unknown_permission, path,
        "There is no permission called " + in_quotes(name) + "; the permissions are " + names + ".");
  }
  if (!value.is_object())
    return push_manifest_problem(problems, ProblemKind::wrong_type, path,
                                 in_quotes(name) + " must be an object with its scope and why.");
  // An empty scope marks a permission that takes nothing but `why`; a `paths` member on such a
  // permission is then an unknown field.
  const std::string_view scope = offered->scope;
  for (const auto& m : value.object_members())
    if (m.key != "why" && (scope.empty() || m.key != scope))
      push_manifest_problem(problems, ProblemKind::unknown_field, path + "." + std::string(m.key),
                            in_quotes(name) + " has no `" + std::string(m.key) + "`.");
  // A `why` that is absent, not a string or only white space counts as missing in each case. The
  // check does not return, so the scope is still judged.
  const json::Value* why = value.find("why");
  if (!why || !why->is_string() || text::trim_white_space(why->string()).empty())
    push_manifest_problem(
        problems, ProblemKind::missing, path + ".why",
        in_quotes(name) + " must say why it is needed, in words the person reads before granting it.");
  // The name is recorded before the scope list is judged and even if `why` is missing. "fs:read"
  // with an empty `paths` is therefore in `asked`, although it also has a problem.
  scopes.asked.emplace(name);
  if (scope.empty()) return;
  const std::string scope_path = path + "." + std::string(scope);
  const json::Value* list = value.find(scope);
  if (!list || !list->is_array() || list->size == 0)
    return push_manifest_problem(problems, ProblemKind::bad_scope, scope_path,
                                 in_quotes(name) + " must name its scope: a list of " + std::string(scope) +
                                     ", at least one. Nothing is granted without one.");
  // The index moves on for refused elements too, so the number in a problem's path is the
  // element's place in the manifest.
  std::size_t i = 0;
  for (const auto& element : list->elements())
    check_scope_element(scope, scope_path + "[" + std::to_string(i++) + "]", element, dialect, scopes, problems);
}

// Slashes, backslashes, colons and spaces are outside the set, so "C:\tools\node" fails. The first
// character must be a letter or digit, which refuses names beginning with a dot or a hyphen, while
// "node.exe" passes.
bool bare_program_name(std::string_view program) {
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return !program.empty() && alnum(program[0]) && std::all_of(program.begin(), program.end(), [&](char c) {
    return alnum(c) || c == '.' || c == '-' || c == '_';
  });
}

}  // namespace

PermissionScopes check_manifest_permissions(const json::Value& manifest, const HostProfile& host, Problems& problems) {
  return check_manifest_permissions(manifest, model_dialect(host), problems);
}

// The manifest should already be known to be an object, as check_manifest_value makes sure before
// calling.
PermissionScopes check_manifest_permissions(const json::Value& manifest, const Dialect& dialect, Problems& problems) {
  PermissionScopes scopes;
  const json::Value* permissions = manifest.find("permissions");
  // An absent member is no problem here, because check_manifest_value reports it from its list of
  // required members.
  if (!permissions) return scopes;
  if (!permissions->is_object()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, "permissions",
                          "`permissions` must be an object: each permission asked for, with its scope and why.");
    return scopes;
  }
  for (const auto& m : permissions->object_members()) check_permission(m.key, m.value, dialect, scopes, problems);
  return scopes;
}

std::optional<Spawn> check_spawn(std::string_view path, const json::Value& value, Problems& problems) {
  if (!value.is_object()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, path,
                          "Each program is an object: its program and its arguments.");
    return std::nullopt;
  }
  const std::string place(path);
  // Other members are reported but do not stop the check, so a program with an extra `env` can
  // still be returned.
  for (const auto& m : value.object_members())
    if (m.key != "program" && m.key != "args")
      push_manifest_problem(problems, ProblemKind::unknown_field, place + "." + std::string(m.key),
                            "A program to run has no `" + std::string(m.key) +
                                "`: a program and its arguments, nothing else — no environment, no keys.");
  return check_spawn_call(path, value.find("program"), value.find("args"), problems);
}

// Only the program decides whether there is a result. Faults in `args` are recorded and the Spawn
// is returned with the arguments that are strings.
std::optional<Spawn> check_spawn_call(std::string_view path, const json::Value* program, const json::Value* args,
                                      Problems& problems) {
  const std::string place(path);
  // An absent or non-string program becomes an empty view, so the message below has something to
  // quote.
  const std::string_view name = program && program->is_string() ? program->string() : std::string_view();
  if (!program || !program->is_string() || !bare_program_name(name)) {
    push_manifest_problem(problems, ProblemKind::scope_escapes, place + ".program",
                          in_quotes(name) + " must be a program's bare name, such as node — not a path to one.");
    return std::nullopt;
  }
  Spawn spawn{std::string(name), {}};
  if (args && !args->is_array()) {
    push_manifest_problem(problems, ProblemKind::wrong_type, place + ".args", "`args` is a list of arguments.");
  } else if (args) {
    std::size_t j = 0;
    // `j` counts each element while `spawn.args` takes only strings: ["/c",7,"x"] reports places 0
    // and 1 and keeps "/c" and "x".
    for (const auto& a : args->elements()) {
      const std::string at = place + ".args[" + std::to_string(j++) + "]";
      if (!a.is_string()) {
        push_manifest_problem(problems, ProblemKind::wrong_type, at, "Each argument is words.");
        continue;
      }
      spawn.args.emplace_back(a.string());
      // An empty argument is allowed and kept, but has no path to judge.
      if (a.size == 0) continue;
      if (auto reason = path_escape_reason(a.string()))
        push_manifest_problem(problems, ProblemKind::scope_escapes, at,
                              "The argument " + in_quotes(a.string()) + " escapes the project (" + *reason + ").");
    }
  }
  return spawn;
}

// The result has no full stop and no capital, because check_scope_element sets a dialect's hint
// between "; " and ".".
std::string event_kind_hint(const HostProfile& host) {
  if (host.event_kinds.empty()) return "this host records no kinds of event an extension can be told of";
  std::string hint = "the kinds are ";
  for (std::size_t i = 0; i < host.event_kinds.size(); ++i) hint += (i ? ", " : "") + host.event_kinds[i];
  return hint;
}

std::string placement_hint(const HostProfile& host) {
  if (host.places.empty()) return "a panel goes in settings";
  std::string hint = "a panel goes in settings, room: and one of ";
  for (std::size_t i = 0; i < host.places.size(); ++i) hint += (i ? ", " : "") + host.places[i];
  std::string aliases;
  // An alias is offered only if it resolves on this host. When "side" leads to a place the host
  // lacks and "bottom" to one it has, the sentence ends in ", or bottom".
  for (std::string_view alias : {"side", "bottom"})
    if (resolve_place_alias(host, alias)) aliases += (aliases.empty() ? "" : " or ") + std::string(alias);
  if (!aliases.empty()) hint += ", or " + aliases;
  return hint;
}

}  // namespace morvik::extensions
