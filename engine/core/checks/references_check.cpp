/*
 * Runs the reference check from command words to exit code, answering either in plain lines or as
 * a JSON report. Control passes through a chain of gates: arguments, brain location, registry,
 * named roots, then the index. Each gate returns early, so later steps can rely on what earlier
 * ones produced. Once the index exists, its boundaries and the registry's anchors are sorted into
 * lists of pointers, and both answers are drawn from those same lists. The lists own nothing, so
 * the registry and the index must stay alive and unchanged until the result is composed.
 */
#include "engine/core/checks/references_check.hpp"

#include <algorithm>
#include <system_error>

#include "engine/core/base/output.hpp"
#include "engine/core/checks/guard_results.hpp"
#include "engine/core/checks/reference_graph.hpp"
#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/checks/skills_router.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

// Serves as the key of the command contract and as the command name in reports and failures, so
// changing it affects both.
constexpr std::string_view k_command = "brain:check:references";

// The before and after texts are halves of one sentence closed around the offending argument: a
// stray word docs reads "check:references takes no path argument (got 'docs'). Point it with ...".
// Keep the quotes and brackets balanced across the halves, and keep the flags text in step with
// the flags read in check_references.
constexpr RefusalWording k_refusal{
    .stray_before = "check:references takes no path argument (got '",
    .stray_after = "'). Point it with `--roots a,b` or `--registry <path>`; it does not read a bare path.",
    .value_before = "check:references FAILED \u2014 ",
    .value_after = " Point it with `--registry <path>` / `--roots a,b`.",
    .other_before = "",
    .flags = "--json, --registry, --roots, -h, --help"};

// The exit code is read back out of the composed result, so the process and the JSON cannot
// disagree. It has to be read before the result is moved into the returned run.
GuardRun composed(GuardReport report) {
  json result = compose_guard_result(std::string(k_command), std::move(report));
  const auto exit = static_cast<std::uint32_t>(result["exit"].get<int>());
  return GuardRun{.lines = {}, .report = std::move(result), .exit = exit};
}

// Carries no severity, because the same shape serves dead names as blocking and transitional ones
// as attention; the caller passes the severity beside it. The line is 0 when the mention is a file
// or folder name.
json reference_finding(const Reference& r) {
  return {{"path", r.file}, {"line", r.line}, {"token", r.token}, {"canonical", r.canonical}, {"detail", r.text}};
}

// Works for undeclared codes too, since the null from the lookup goes straight into the fallback
// sentence.
std::string explanation(const ScanBoundary& b) {
  const BoundaryKind* kind = lookup_boundary_kind(b.code);
  return std::string(boundary_explanation(kind));
}

// The finding, of severity "attention", of ground that could not be read.
json lost_finding(const ScanBoundary& b) {
  return {{"path", b.path},
          {"reasonCode", b.code},
          {"detail", explanation(b) + " \u2014 so this guard's verdict does NOT cover it"}};
}

// Takes its argument by value so that strings can be moved out of it. Each item is searched for in
// the output before it is moved, and the search is linear, which makes the whole quadratic in the
// number of items. For b, a, b it returns a, b.
std::vector<std::string> distinct_sorted(std::vector<std::string> items) {
  std::vector<std::string> out;
  for (std::string& item : items)
    if (std::ranges::find(out, item) == out.end()) out.push_back(std::move(item));
  // The order comes from js_string_cmp rather than std::string's own operator, so changing the
  // comparison could reorder the paths and codes in reports.
  std::ranges::stable_sort(out, [](const std::string& a, const std::string& b) { return js_string_cmp(a, b) < 0; });
  return out;
}

// Joins the items exactly as given, with no escaping or limit. Text that came from outside has to
// be escaped first, as is done for missing roots in the plain answer.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

// Shows at most six items and counts the rest: eight paths give six names and ", and 2 more",
// while exactly six give no tail. An empty list gives an empty string.
std::string human_list(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size() && i < 6; ++i)
    out += (i ? ", " : "") + escape_human_text(items[i], profiles::label, 200);
  if (items.size() > 6) out += ", and " + std::to_string(items.size() - 6) + " more";
  return out;
}

GuardRun check_references(const stdfs::path& invoked, const std::vector<std::string>& words, GuardAnswer answer) {
  // The contract is dereferenced at once, so k_command must be a name that command_contract knows.
  const ParsedCommandArgs parsed = parse_flags(*command_contract(k_command), words);
  // Help is tested before refusal, so it wins when both are set. The run comes back empty with
  // exit 0, and showing the help text is left to the caller.
  if (parsed.help) return GuardRun{.lines = {}, .report = std::nullopt, .exit = 0};
  if (parsed.refused())
    return GuardRun{.lines = refused_command_lines(parsed, k_refusal), .report = std::nullopt, .exit = 1};
  // Read only after the refusal test, so refused arguments are answered in plain lines even when
  // JSON was asked for.
  const bool as_json = parsed.boolean("--json");
  const stdfs::path folder = normalize_path(invoked);

  const BrainLocation location = brain_location(folder);
  if (location.refusal) {
    const std::vector<std::string> refusal = brain_root_refusal_lines(folder, *location.refusal, refusal_path_label);
    std::vector<std::string> lines;
    // Only the first line gets the command prefix; the others continue it. The failure call
    // receives both forms, the joined text and the separate lines, together with as_json.
    for (std::size_t i = 0; i < refusal.size(); ++i)
      lines.push_back((i == 0 ? "check:references \u2014 " : "") + refusal[i]);
    return guard_failure(std::string(k_command), "brain-root-configuration-refused",
                         std::pair{std::string("outcome"), json(location.refusal->reason)}, joined(refusal), as_json,
                         std::move(lines));
  }
  // home is where the brain was found and decides the default registry; repository is the base of
  // the scan. Run in /r/docs with the brain found by ascending to /r, both are /r. Without an
  // ascent, repository stays the invoked folder even if home differs, and with no brain found both
  // are that folder.
  const stdfs::path home = location.at ? *location.at : folder;
  const stdfs::path repository = location.ascended ? home : folder;

  const std::optional<std::string> registry_value = parsed.value("--registry");
  // A given path is taken from the invoked folder, not from home. An absolute value replaces the
  // folder, as the path operator / does.
  const stdfs::path registry_path = registry_value
                                        ? normalize_path(folder / *registry_value)
                                        : normalize_path(home / "tools" / "brain" / "reference-anchors.json");
  // Stays empty when no root was named, and that emptiness is what later selects the registry's
  // own roots.
  std::vector<std::string> named;
  if (auto roots = parsed.value("--roots"))
    for (const std::string& piece : split_roots(*roots)) named.push_back(normalize_path(folder / piece).string());

  auto registry = load_registry(registry_path, repository);
  if (!registry) {
    if (!as_json)
      return GuardRun{.lines = {"check:references FAILED \u2014 cannot load registry: " + registry.error()},
                      .report = std::nullopt,
                      .exit = 1};
    return composed({.findings = std::vector<json>{{{"severity", "blocking"},
                                                    {"detail", "cannot load registry: " + registry.error()}}},
                     .unit = "documents",
                     .count = 0,
                     .blocked = true});
  }

  if (!named.empty()) {
    std::vector<std::string> missing;
    for (const std::string& root : named) {
      std::error_code ec;
      // The overload with an error code does not throw and answers false on failure, so a root
      // that cannot be queried is listed as missing too.
      if (!stdfs::exists(root, ec)) missing.push_back(root);
    }
    // One missing root stops the whole run: with three named and one absent, none is scanned, so a
    // partial scan is not mistaken for a full one. Only named roots are tested here, not those
    // from the registry.
    if (!missing.empty()) {
      if (!as_json) {
        std::vector<std::string> shown;
        for (const std::string& m : missing) shown.push_back(escape_human_text(m, profiles::label, 200));
        return GuardRun{.lines = {"check:references \u2014 " + std::to_string(missing.size()) +
                                  " named root(s) do not exist and were NOT scanned (" + joined(shown) +
                                  "). A named root that scanned nothing is not a pass; fix the path(s)."},
                        .report = std::nullopt,
                        .exit = 1};
      }
      std::vector<json> findings;
      for (const std::string& m : missing)
        findings.push_back(
            {{"severity", "blocking"}, {"path", m}, {"detail", "this named root does not exist and was NOT scanned"}});
      return composed({.findings = std::move(findings), .unit = "documents", .count = 0, .blocked = true});
    }
  }

  // Named roots replace the registry's roots; they are not added to them.
  auto index = build_reference_index(*registry, named.empty() ? registry->roots : named, repository);
  if (!index) {
    // Keeps only the first line of the error. Without a newline, find gives npos and substr keeps
    // the whole text; "a\r\nb" becomes "a" once the carriage return is dropped as well.
    std::string diagnostic = index.error().substr(0, index.error().find('\n'));
    if (diagnostic.ends_with('\r')) diagnostic.pop_back();
    diagnostic = escape_human_text(diagnostic, profiles::label, 300);
    return guard_failure(std::string(k_command), "guard-runtime-failed", std::nullopt, diagnostic, as_json,
                         {"check:references FAILED \u2014 the guard itself failed while running, so NOTHING was "
                          "checked. This is not a verdict about your repository.",
                          "  diagnostic (bounded): " + diagnostic,
                          "  Re-run it; if this persists, restore tools/brain/ from your copy of the kit (or version "
                          "control)."});
  }

  const StaleReferences stale = find_stale_references(*index);
  std::vector<const ScanBoundary*> coverage_lost, unrecognised, other_lost, excluded, revisited, declaration;
  for (const ScanBoundary& b : index->skips) {
    const BoundaryKind* kind = lookup_boundary_kind(b.code);
    // A code outside the table counts as lost with effect coverage-lost, so an undeclared boundary
    // prevents a clean exit.
    const CoverageClass cls = kind ? kind->coverage : CoverageClass::lost;
    const std::string_view effect = kind ? kind->effect : "coverage-lost";
    // The declaration site is picked out by code because its class is examined, and examined
    // boundaries enter none of the other lists. Testing the class first would lose it.
    if (b.code == "declaration-site")
      declaration.push_back(&b);
    else if (cls == CoverageClass::lost)
      (effect == "coverage-lost" ? coverage_lost : effect == "unrecognised" ? unrecognised : other_lost).push_back(&b);
    else if (cls == CoverageClass::excluded)
      excluded.push_back(&b);
    else if (cls == CoverageClass::elsewhere)
      revisited.push_back(&b);
  }
  std::vector<const Anchor*> contradicted, unresolved;
  // Starts true and is cleared by the first anchor with an alias, so a registry without anchors
  // also counts as presence only.
  bool presence_only = true;
  for (const Anchor& a : registry->anchors) {
    if (a.product_rename_contradiction) contradicted.push_back(&a);
    if (a.resolution == CanonicalResolution::missing) unresolved.push_back(&a);
    if (!a.aliases.empty()) presence_only = false;
  }
  // Missing spine members matter only for the installed registry. For any other the list is empty,
  // so it affects neither the exit code nor the findings.
  const std::vector<std::string> unindexed =
      registry->is_installed_registry ? registry->spine_missing : std::vector<std::string>{};
  const std::size_t lost = coverage_lost.size() + unrecognised.size() + other_lost.size();

  // The plain answer settles its exit code here, while the JSON answer takes its own from the
  // composed findings. A new condition has to be added on both sides: to these tests and as a
  // finding of matching severity.
  if (!as_json) {
    if (!stale.errors.empty() || !contradicted.empty())
      return GuardRun{.lines = {"check:references FAILED \u2014 " + std::to_string(stale.errors.size()) +
                                " dead reference(s), " + std::to_string(stale.warnings.size()) +
                                " transitional warning(s) across " + std::to_string(index->scanned) + " doc(s)."},
                      .report = std::nullopt,
                      .exit = 1};
    // Deliberate exclusions and revisited folders are absent from this test, so they do not spoil
    // a clean exit. One transitional name or one unreadable folder is enough to give 2 instead of
    // 0.
    const bool clean = unindexed.empty() && unresolved.empty() && stale.warnings.empty() && lost == 0;
    return GuardRun{.lines = {},
                    .report = std::nullopt,
                    .exit = static_cast<std::uint32_t>(*parse_review_severity(clean ? "clean" : "attention"))};
  }

  // The lambdas below capture loop variables by reference, so add may run them only before it
  // returns; storing them for later would leave them dangling.
  GuardFindings findings(answer);
  for (const Reference* r : stale.errors) findings.add("blocking", [&] { return reference_finding(*r); });
  for (const ScanBoundary* b : coverage_lost) findings.add("attention", [&] { return lost_finding(*b); });
  for (const Reference* r : stale.warnings) findings.add("attention", [&] { return reference_finding(*r); });
  for (const ScanBoundary* b : unrecognised) findings.add("attention", [&] { return lost_finding(*b); });
  for (const ScanBoundary* b : other_lost) findings.add("attention", [&] { return lost_finding(*b); });
  for (const Anchor* a : contradicted)
    findings.add("blocking", [&] {
      return json{{"path", a->canonical},
                  {"reasonCode", "product-anchor-rename-record"},
                  {"detail", "the anchor " + a->id + " is product-owned (" + a->spine_member.value_or("null") +
                                 " is a spine member the corpus declares) and carries a rename record. The "
                                 "spine is not renameable; remove the alias row \u2014 the rename procedure "
                                 "covers anchors you add"}};
    });
  for (const Anchor* a : unresolved)
    findings.add("attention", [&] {
      return json{{"path", a->canonical},
                  {"reasonCode", "anchor-canonical-missing"},
                  {"detail", "the registry anchor " + a->id + " names a canonical target that is not there"}};
    });
  for (const std::string& name : unindexed)
    findings.add("attention", [&] {
      return json{{"path", nullptr},
                  {"reasonCode", "spine-member-not-indexed"},
                  {"detail", "the installed registry no longer indexes the product spine member " + name +
                                 ", so rename governance for it has stopped"}};
    });
  if (!excluded.empty()) {
    std::vector<std::string> paths, codes;
    for (const ScanBoundary* b : excluded) paths.push_back(b->path), codes.push_back(b->code);
    // The reported number counts distinct paths, not boundaries: three boundaries on two paths
    // read "2 path(s)". The reason code is fixed, and the actual codes are listed in the detail.
    paths = distinct_sorted(std::move(paths));
    // Moves the codes out when it runs, so it can give a full answer only once.
    findings.add("coverage", [&] {
      return json{{"path", nullptr},
                  {"reasonCode", "declared-exclusion"},
                  {"detail", std::to_string(paths.size()) +
                                 " path(s) were deliberately not scanned for "
                                 "references (" +
                                 joined(distinct_sorted(std::move(codes))) + "): " + human_list(paths) +
                                 " \u2014 this guard's verdict does not extend to them"}};
    });
  }
  if (presence_only) {
    // Whatever is not missing is counted here, including canonicals that are not paths: five
    // anchors with one missing read "4 of 5".
    const std::uint64_t resolved = index->anchors - unresolved.size();
    findings.add("coverage", [&] {
      return json{
          {"path", nullptr},
          {"reasonCode", "presence-only"},
          {"detail",
           "the registry declares no rename record, so no mention could be stale to it "
           "\u2014 this run verified presence only: " +
               std::to_string(resolved) + " of " + std::to_string(index->anchors) + " canonical target(s) resolve" +
               (unresolved.empty() ? ", which is every declared target" : "")}};
    });
  }
  if (!revisited.empty()) {
    std::vector<std::string> paths;
    for (const ScanBoundary* b : revisited) paths.push_back(b->path);
    paths = distinct_sorted(std::move(paths));
    findings.add("coverage", [&] {
      return json{{"path", nullptr},
                  {"reasonCode", "cycle"},
                  {"detail", std::to_string(paths.size()) +
                                 " path(s) resolve to folders this scan had already read under another name: " +
                                 human_list(paths) +
                                 " \u2014 each was entered once and not followed again, so nothing under them "
                                 "is unexamined"}};
    });
  }
  for (const ScanBoundary* b : declaration)
    findings.add("coverage", [&] {
      return json{{"path", b->path},
                  {"reasonCode", "declaration-site"},
                  {"detail",
                   "the registry file itself is the declaration site: an occurrence of a canonical name or rename "
                   "token inside it is that name's declaration, not a reference \u2014 its contents are validated "
                   "when the registry is loaded"}};
    });
  // The skipped figure counts all boundaries, including examined ones that produced no finding, so
  // it can exceed what the findings account for.
  return composed({.skipped = index->skips.size(),
                   .coverage_lost = lost,
                   .findings = std::move(findings),
                   .unit = "documents",
                   .count = index->scanned});
}

}  // namespace morvik::engine
