/*
 * Runs one adoption from raw flags to an exit code, and offers the same run as an envelope result.
 * run_brain_adopt passes the flags, the brain root and the repository boundary in that order, and
 * a refusal at one of them fills the error text and the exit and returns before planning. What
 * gets past is either planned or applied under a lock with a journal, and both branches fill the
 * same locals, from which the document, the exit and the text report are made.
 * brain_adopt_operation makes that run without --json and reads its result back from the machine
 * document, so the two are tied by the document's key names.
 */
#include "engine/core/adopt/brain_adopt.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"
#include "common/json/nlohmann.hpp"
#include "common/text/join.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/adopt/adopt_document.hpp"
#include "engine/core/adopt/adopt_report.hpp"
#include "engine/core/adopt/tool_selectors.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/checks/surface_scan.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "engine/core/setup/kit_journal.hpp"

namespace morvik::engine {
namespace {
namespace fs = std::filesystem;

// Paths and planning errors quoted in the texts below pass through here, since they can hold
// characters a terminal would act on; the callers here give a bound of 300 or 400.
std::string shown_text(std::string_view text, std::size_t bound) {
  return escape_human_text(text, profiles::label, bound);
}
// Handed by address to brain_root_refusal_lines, which calls it with the text alone, so the bound
// has to be fixed here.
std::string shown_text_400(std::string_view text) { return shown_text(text, 400); }

// Symbolic links are followed, so two spellings of one folder compare equal. Where no canonical
// path can be had, the normalised one stands in, and a folder that cannot be resolved can still be
// compared and printed.
fs::path resolved(const fs::path& folder) {
  const fs::path normal = normalize_path(folder);
  auto canonical = canonical_path(normal);
  return canonical ? *canonical : normal;
}

// A path is a run of bytes and need not be UTF-8, while the reports and the document are text. A
// name that is not valid UTF-8 may come out changed, so the result is for showing and not for
// opening a file.
std::string path_text(const fs::path& path) { return text::lossy_utf8(path.string()); }

// `root` is the folder to adopt and `here` the one the person stands in, both resolved. An empty
// repository field means none was found for that folder, and same_repository stays false until
// adopt_where shows otherwise.
struct AdoptWhere {
  fs::path root, here;
  std::optional<fs::path> here_repo, root_repo;
  bool same_repository = false;
};

// A relative request is joined to `repository` and not to the process's working folder: `inner`
// asked from /tmp/loose becomes /tmp/loose/inner. When only one of the two folders lies in a
// repository neither branch below runs, so the pair counts as different.
AdoptWhere adopt_where(const fs::path& requested, const fs::path& repository, const fs::path& origin) {
  AdoptWhere w;
  w.root = resolved(requested.is_absolute() ? requested : repository / requested);
  w.here = resolved(repository);
  w.here_repo = find_repository_root(w.here);
  w.root_repo = find_repository_root(w.root);
  if (w.here_repo && w.root_repo) {
    // On this system two folders whose names differ in case are two folders.
    w.same_repository = resolved(*w.here_repo) == resolved(*w.root_repo);
  } else if (!w.here_repo && !w.root_repo) {
    // With no repository on either side the folder itself is the boundary: from `loose` the root
    // `loose/inner` passes and a sibling of `loose` does not. The origin is accepted as well
    // because it is the root of a run without --root, and it need not lie inside `here`.
    w.same_repository = morvik::fs::is_inside(w.root.native(), w.here.native()) || w.root == resolved(origin);
  }
  return w;
}

void refuse_arguments(const ParsedCommandArgs& parsed, AdoptionRun& run) {
  // push_line ends the line itself, so the line feed written here leaves a blank line under the
  // heading.
  push_line(run.error, "Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was changed.\n");
  for (const std::string& problem : parsed.problems()) push_line(run.error, "  " + problem);
  push_line(run.error, "");
  push_line(run.error,
            "  brain:adopt takes only flags and acts on the repository you are in. (To point it elsewhere for a "
            "test, use --root <dir>.)");
  push_line(run.error, "");
  push_line(run.error, "Run with --help to see every option.");
  run.exit = 1;
}

// Shares exit 3 with an apply that is not complete; the error text is what tells them apart. Both
// folders are printed with the repository found for each, so a mistyped --root can be seen at
// once.
void refuse_boundary(const AdoptWhere& w, AdoptionRun& run) {
  std::string& e = run.error;
  push_line(e, "Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was written.\n");
  push_line(e, "  Agent instruction files may only be wired in the repository you are working in.\n");
  const auto repo_words = [](const std::optional<fs::path>& repo) {
    return repo ? "   (repository " + shown_text(path_text(*repo), 300) + ")"
                : std::string("   (not inside a git repository)");
  };
  push_line(e, "  you are here : " + shown_text(path_text(w.here), 300) + repo_words(w.here_repo));
  push_line(e, "  --root asks  : " + shown_text(path_text(w.root), 300) + repo_words(w.root_repo));
  push_line(e, "");
  push_line(e, "  Those are different repositories, so this would have created or edited the files every agent");
  push_line(e, "  reads as instructions \u2014 pointing them at a brain that is not there \u2014 in a codebase nobody");
  push_line(e, "  asked about. A mistyped path must never be able to do that.\n");
  push_line(e, "  If you genuinely mean to wire that repository, run the command from inside it.");
  push_line(e, "  (--root is an internal test affordance; --allow-foreign-root overrides this check.)");
  run.exit = 3;
}

// The caller picks the stream. In text mode the notice is appended to the output before planning,
// so it stands above the report.
void crossing_notice(const AdoptWhere& w, std::string& into) {
  push_line(into, "CROSSING A REPOSITORY BOUNDARY \u2014 you asked for this with --allow-foreign-root.\n");
  push_line(into, "  you are here : " + shown_text(path_text(w.here), 300));
  push_line(into, "  wiring into  : " + shown_text(path_text(w.root), 300) +
                      (w.root_repo ? "" : "   (not a git repository)") + "\n");
}

// Gives the exit for the outcome's state alone; 6 and a journal left behind are settled later by
// run_brain_adopt. A refused state is bad input, exit 1, only when the request itself holds
// refusals; with none, as when another run has the lock, it is 3.
int adopt_exit_code(const AdoptRequest& request, std::string_view state) {
  if (state == "planned" || state == "applied" || state == "unchanged") return 0;
  if (state == "partial" || state == "failed") return 3;
  if (state == "refused") return request.refusals.empty() ? 3 : 1;
  // A state missing from the table ends here, so a new state name reads as a failure until it is
  // given its own exit.
  return 1;
}

// Leaves machine_document unset. brain_adopt_operation takes that as a run without an answer and,
// with exit 1, reports it as an invalid request.
void planning_failed(bool apply, bool json, std::string_view repo_root, std::string_view error, AdoptionRun& run) {
  run.exit = 1;
  if (json) {
    run.output += adopt_failure_document(apply, repo_root, error);
    return;
  }
  push_line(run.error,
            "Morvik \u00b7 Agent adoption could not complete \u2014 this run failed before it could finish "
            "planning.\n");
  push_line(run.error, "  " + shown_text(error, 300) + "\n");
  // An apply can stop after some files were written, so only the preview may say that nothing was.
  push_line(run.error, apply ? "  If anything was already written it stands; run node tools/brain/check-record.mjs to "
                               "reconcile what is there."
                             : "  Nothing was written (this was a preview). Fix the cause named above and re-run.");
}

// Takes off trailing line feeds, carriage returns, spaces and tabs only; the indentation at the
// front belongs to the report.
std::string trimmed_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

}  // namespace

// The first line is also the summary of the envelope when help is asked for with --json, and a
// test compares it word for word.
std::string adopt_help_text() {
  std::string out;
  for (std::string_view line : {
           "Morvik \u00b7 Agent adoption \u2014 connect your brain to every AI tool you use",
           "",
           "  node tools/brain/brain-adopt.mjs                        preview: show exactly what would change",
           "  node tools/brain/brain-adopt.mjs --apply                wire every detected surface",
           "  node tools/brain/brain-adopt.mjs --apply --exclude <id> leave one out, and remember that",
           "  node tools/brain/brain-adopt.mjs --apply --include <id> take a remembered opt-out back",
           "  node tools/brain/brain-adopt.mjs --json                 machine-readable plan",
           "  node tools/brain/brain-adopt.mjs --apply --json         apply, and print the applied outcome as JSON",
           "",
           "  --exclude / --include take a comma-separated list of the IDs in the 'id' column of the table. An id",
           "  that is not in that column is refused before anything is written \u2014 nothing is assumed on your "
           "behalf.",
           "  An opt-out is durable: it is remembered in tools/brain/brain-kit.json, so re-running --apply will",
           "  NOT re-wire a tool you excluded. --include is the only way to undo it. --json is an output mode: on",
           "  its own it prints the plan; with --apply (in either order) it applies and prints the applied outcome",
           "  \u2014 one object, nothing else on stdout.",
           "",
           "  Internal, not part of the supported command surface: --root <dir>. It writes only inside the",
           "  repository you are already in; anything else is refused (exit 3) unless --allow-foreign-root is",
           "  given, which prints both absolute paths before it writes.",
           "",
           "  Exits: 0 preview / 0 applied (or nothing needed writing) / 1 refused input / 3 not complete \u2014 a",
           "  surface or the install record was refused, failed or left unresolved, named above; 6 recorded but",
           "  not fully present.",
       })
    push_line(out, line);
  return out;
}

namespace {

// The words that run this adoption again: its tool selections as the request reads them.
std::string adopt_command(const AdoptRequest& request) {
  // Used by the journal, which is begun only for an apply, so --apply is always part of it. An
  // exclude list of claude and cursor with no include gives `brain adopt --apply --exclude
  // claude,cursor`.
  std::string command = "brain adopt --apply";
  for (const auto& [flag, ids] :
       {std::pair{" --exclude ", &request.exclude}, std::pair{" --include ", &request.include}})
    if (!ids->empty()) command += flag + text::join(*ids, ",");
  return command;
}

}  // namespace

// Texts are gathered in the returned run rather than printed, so the caller decides where they go.
// `now` is passed in, which gives the plan, the journal and the check of records one and the same
// instant.
AdoptionRun run_brain_adopt(const std::vector<std::string>& arguments, const fs::path& repository,
                            const std::string& now) {
  AdoptionRun run;
  // 1. Arguments.
  const ParsedCommandArgs parsed = parse_flags(*command_contract("brain:adopt"), arguments);
  // Looked at before the refusals: where the parser reports both, the help is given with exit 0.
  if (parsed.help) {
    run.output = adopt_help_text();
    return run;
  }
  if (parsed.refused()) {
    refuse_arguments(parsed, run);
    return run;
  }
  // 2. Brain root.
  const fs::path origin = brain_root_origin(repository);
  // Comes before --root and --json are read, so this refusal is plain error text with no document
  // even when JSON was asked for. Exit 2 is what brain_adopt_operation turns into BrainNotFound.
  if (const auto refusal = locate_brain(repository)) {
    push_line(run.error, "Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was written.\n");
    for (const std::string& line : brain_root_refusal_lines(repository, *refusal, &shown_text_400))
      push_line(run.error, "  " + line);
    run.exit = 2;
    return run;
  }
  // 3. and 4. The folder to adopt and the repository boundary.
  const std::string root_flag = parsed.value("--root", "");
  const AdoptWhere where = adopt_where(root_flag.empty() ? origin : fs::path(root_flag), repository, origin);
  const bool json = parsed.boolean("--json");
  if (!where.same_repository) {
    if (!parsed.boolean("--allow-foreign-root")) {
      refuse_boundary(where, run);
      return run;
    }
    // One object and nothing else goes to the output in --json mode, so the notice goes with the errors.
    crossing_notice(where, json ? run.error : run.output);
  }
  const std::string repo_root = path_text(where.root);
  // 5. The request.
  const bool apply = parsed.boolean("--apply");
  // A selector that is refused does not end the run here. It is kept in request.refusals and goes
  // through planning, so that --json can still answer with a document of the usual shape.
  const AdoptRequest request = read_adopt_request(split_selector_list(parsed.value("--exclude")),
                                                  split_selector_list(parsed.value("--include")), apply);
  // 6. Planning.
  const std::string_view output = json ? "json" : "human";
  // Declared outside the branches because `entries`, `ledger` and the report's context point into
  // them until the end of the run.
  SurfaceRefresh applied;
  RefreshPlan planned;
  SurfacePartition lists;
  // Each branch below sets both pointers or returns, so they are not null where they are read
  // afterwards.
  const std::vector<SurfacePlanEntry>* entries = nullptr;
  const governed::Ledger* ledger = nullptr;
  governed::OperationOutcome outcome;
  std::optional<bool> stamp_writable;
  std::optional<std::string> unfinished;  // why a run that went to its end is still unfinished
  if (apply) {
    // Known as unfinished from before its first change to after its last, by a journal it keeps only
    // while it holds the lock: a run refused by another's lock leaves that one's journal alone.
    std::optional<KitJournal> journal;
    // `taken` begins the journal and `done` ends it; a string from either is the reason it could
    // not, and nullopt means go on. Both hooks hold `journal` by reference, so it has to be
    // declared before this call. If `taken` never got a journal, `done` has nothing to end.
    auto result = apply_surface_wiring(
        where.root, request, now, output, nullptr,
        {.taken = [&]() -> std::optional<std::string> {
           auto begun = begin_kit_operation(
               where.root, {.operation = "adopt", .command = adopt_command(request), .started_at = now});
           if (!begun) return begun.error();
           journal.emplace(std::move(*begun));
           return std::nullopt;
         },
         .done = [&]() -> std::optional<std::string> { return journal ? end_kit_operation(*journal) : std::nullopt; }});
    if (!result) {
      planning_failed(true, json, repo_root, result.error(), run);
      return run;
    }
    // Moved out before any address is taken: a pointer into `result` would dangle once this block
    // ends.
    applied = std::move(*result);
    lists = partition_surfaces_by_class(applied.entries);
    // The list the apply itself returned replaces the one the partition drew from the entries.
    lists.will_write = applied.will_write;
    outcome = applied.outcome;
    entries = &applied.entries;
    ledger = &applied.ledger;
    stamp_writable = applied.stamp_writable;
    unfinished = applied.unfinished;
  } else {
    auto result = plan_surface_refresh(where.root, request, now, output);
    if (!result) {
      planning_failed(false, json, repo_root, result.error(), run);
      return run;
    }
    planned = std::move(*result);
    // A preview brings no outcome of its own, so one is summed up from the planned ledger; the
    // exit and the document need it in both modes.
    outcome = governed::summarize_governed_write(planned.ledger);
    lists = partition_surfaces_by_class(planned.entries);
    entries = &planned.entries;
    ledger = &planned.ledger;
    stamp_writable = planned.stamp_writable;
  }
  // 7. The machine document.
  static const std::vector<SurfacePlanEntry> k_none;
  const bool refused = !request.refusals.empty();
  // A refused request shows no entries and empty lists, so no surface reads as about to be wired,
  // while the ledger and the outcome still carry the refusal.
  run.machine_document = adopt_machine_document(repo_root, refused ? k_none : *entries,
                                                refused ? SurfacePartition{} : lists, *ledger, outcome);
  run.exit = adopt_exit_code(request, outcome.state);
  // A run whose journal stays is not complete, whatever it wrote: the next check says so too.
  const auto tell_unfinished = [&] {
    if (!unfinished) return;
    // Only 0 and 6 are raised, as both say the apply went through. An exit of 1 or 3 already says
    // it did not and is kept.
    if (run.exit == 0 || run.exit == 6) run.exit = 3;
    push_line(run.error, "");
    push_line(run.error, "NOT COMPLETE \u2014 " + *unfinished);
  };
  // 8. and 9. A refused request, and the machine output.
  if (json) {
    // In this mode the run ends here, before the check of records in force: an apply that exits 6
    // as text exits 0 with --json.
    run.output += *run.machine_document;
    tell_unfinished();
    return run;
  }
  if (refused) {
    adopt_request_refusal_report(request.refusals, run.error);
    return run;
  }
  // 10. The text report.
  const AdoptReportContext context{.apply = apply,
                                   .repo_root = repo_root,
                                   .root = where.root,
                                   .brain_root = resolve_brain_root(repository),
                                   .entries = entries,
                                   .ledger = ledger,
                                   .outcome = &outcome,
                                   .will_write = lists.will_write,
                                   .stamp_writable = stamp_writable};
  adopt_text_report(context, run.output);
  if (apply) {
    // Records are checked only after a complete apply. Otherwise the not-complete section is given
    // in their place and the exit from the outcome stands.
    if (outcome.complete) {
      const std::vector<SurfaceReaderFinding> records = report_unprojectable_records(where.root, now);
      if (!records.empty()) {
        adopt_not_fully_present(records, run.error);
        run.exit = 6;
      }
    } else {
      adopt_not_complete(context, run.error);
    }
  }
  // Has to follow the check of records, so that a 6 set there becomes 3 when the journal stays.
  tell_unfinished();
  return run;
}

// Drops --json so that one run yields both the text report and, in machine_document, the data for
// the structured result.
OperationOutcome brain_adopt_operation(const std::vector<std::string>& words, const std::string& repository,
                                       const std::string& now) {
  std::vector<std::string> arguments;
  for (const std::string& w : words)
    if (w != "--json") arguments.push_back(w);
  const AdoptionRun run = run_brain_adopt(arguments, repository, now);
  const std::string combined = run.output + run.error;
  OperationOutcome out;
  // The message is the first line of the error text that is not blank, so every refusal above has
  // to open with its own heading.
  const auto failed = [&](EngineErrorKind kind, EngineOutcome outcome, std::string detail) {
    const std::string line = first_nonblank_line(run.error);
    out.outcome = outcome;
    out.summary = line;
    out.error = EngineError{.kind = kind, .message = line, .detail = trimmed_end(std::move(detail))};
  };
  // Read by the program's own reader, under its nesting cap.
  const auto read = run.machine_document
                        ? morvik::json::parse_ordered(*run.machine_document, morvik::json::k_engine_max_depth)
                        : std::expected<nlohmann::ordered_json, std::string>(std::unexpect);
  // No document and one that cannot be parsed both become a discarded value, which is not an
  // object, and so fall through to the exits at the end. Plain json also sorts the keys, so the
  // order of the document is not kept from here on.
  const nlohmann::json answer = read ? nlohmann::json(*read) : nlohmann::json(nlohmann::json::value_t::discarded);
  if (answer.is_object()) {
    const nlohmann::json operation = answer.contains("operation") ? answer["operation"] : nlohmann::json();
    // A missing key or a value of another type gives an empty string instead of throwing.
    const auto text_of = [](const nlohmann::json& o, const char* key) {
      return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
    };
    // Exit 1 marks a selector the person got wrong, which is answered as an error. Refusals with
    // exit 3 came up after the request was read, and go on below as a result with its entries.
    if (operation.is_object() && operation.contains("requestRefusals") && operation["requestRefusals"].is_array() &&
        !operation["requestRefusals"].empty() && run.exit == 1) {
      failed(EngineErrorKind::InvalidRequest, EngineOutcome::Blocking, combined);
      return out;
    }
    AdoptResult result;
    result.repo_root = text_of(answer, "repoRoot");
    result.applied = text_of(operation, "mode") == "apply";
    result.outcome = text_of(operation, "outcome");
    if (answer.contains("entries") && answer["entries"].is_array()) {
      for (const nlohmann::json& e : answer["entries"]) {
        SurfacePlan plan{.tool = text_of(e, "tool"),
                         .label = text_of(e, "label"),
                         .path = text_of(e, "path"),
                         .action = text_of(e, "action")};
        // Anything but a true boolean counts as no file.
        plan.file_exists =
            e.is_object() && e.contains("fileExists") && e["fileExists"].is_boolean() && e["fileExists"].get<bool>();
        if (e.is_object() && e.contains("refusedReason") && e["refusedReason"].is_string())
          plan.refused_reason = e["refusedReason"].get<std::string>();
        result.entries.push_back(std::move(plan));
      }
    }
    // The lists of the document repeat whole entries and only their paths are kept: an entry whose
    // path is AGENTS.md becomes that one string. Elements without a text path are dropped.
    const auto paths = [&](const char* key) {
      std::vector<std::string> out_paths;
      if (answer.contains(key) && answer[key].is_array())
        for (const nlohmann::json& e : answer[key])
          if (e.is_object() && e.contains("path") && e["path"].is_string()) out_paths.push_back(e["path"]);
      return out_paths;
    };
    result.will_write = paths("willWrite");
    result.skipped = paths("skipped");
    result.preserved = paths("preserved");
    result.operation = operation;
    result.text = combined;
    out.summary = text_of(operation, "reason");
    // A request refused as a whole once it held the lock (another write at work, a journal that
    // cannot be written) is told by its own reason: the outcome's says only that nothing was written.
    if (operation.contains("requestRefusals") && operation["requestRefusals"].is_array() &&
        !operation["requestRefusals"].empty())
      if (const std::string reason = text_of(operation["requestRefusals"][0], "reason"); !reason.empty())
        out.summary = reason;
    // Through the program the tests see these as exit 0, 2 and 1, so an adoption's own 6 ends as 2
    // and its 3 as 1.
    out.outcome = run.exit == 0   ? EngineOutcome::Clean
                  : run.exit == 6 ? EngineOutcome::Attention
                                  : EngineOutcome::Blocking;
    out.result = std::move(result);
    return out;
  }
  // Reached without a document: help exits 0 and its first line becomes the summary, a refused
  // brain root exits 2, and refused flags, a crossed boundary or failed planning go to the last
  // branch.
  if (run.exit == 0) {
    out.summary = first_nonblank_line(run.output);
  } else if (run.exit == 2) {
    failed(EngineErrorKind::BrainNotFound, EngineOutcome::CouldNotRun, run.error);
  } else {
    failed(EngineErrorKind::InvalidRequest, EngineOutcome::Blocking, combined);
  }
  return out;
}

}  // namespace morvik::engine
