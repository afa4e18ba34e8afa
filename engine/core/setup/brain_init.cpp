/*
 * Plants the kit in a repository, writes its stamp, wires package.json, and tells the result as a
 * text report, a list of rows and an exit code. scaffold_brain does the work: it turns away bad
 * words before touching the disk, notes the state it finds, and then makes its changes between the
 * start and the end of a journal. The report is built from pointers into the rows and the wiring,
 * so those must be settled before it is written. tooling_refresh_operation runs the same path and
 * translates the exit code and the report into an engine outcome.
 */
#include "engine/core/setup/brain_init.hpp"

#include <algorithm>
#include <filesystem>

#include "common/text/utf8.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/init_stamp.hpp"
#include "engine/core/setup/kit_journal.hpp"
#include "engine/core/setup/kit_planting.hpp"
#include "engine/core/setup/package_scripts.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view k_usage = "Usage: node scripts/brain-init.mjs <targetDir>   (--help for details)";
constexpr std::string_view k_report_guide = "docs/GETTING-STARTED.md §2";
// Rows are matched against this exact text to find the stamp among them, and the planted paths are
// searched for it too.
constexpr std::string_view k_stamp = "tools/brain/brain-kit.json";

std::string joined_names(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// A field that passes to the customer only after the install counts as theirs here as well.
bool is_customers_field(std::string_view field) {
  const std::string_view owner = stamp_ownership_rule(field).owner;
  return owner == "customer" || owner == "customer-after-install";
}

// The wording depends on the status first; updated and dry_run matter only for rows that succeeded
// or are pending. An unlisted status falls through to "failed".
std::string change_word(const WriteRow& row, bool dry_run) {
  if (row.status == "succeeded" || row.status == "pending")
    return row.updated ? (dry_run ? "would-update" : "updated") : (dry_run ? "would-create" : "created");
  if (row.status == "refused") return "refused";
  if (row.status == "not-attempted") return "skipped";
  return "failed";
}

// The pointers lead into `rows`, so the vector must not grow, shrink or be reassigned while the
// result is in use. The stable sort keeps the given order between targets with equal kit order.
std::vector<const WriteRow*> rows_with_status(const std::vector<WriteRow>& rows, std::string_view status) {
  std::vector<const WriteRow*> out;
  for (const WriteRow& row : rows)
    if (row.status == status) out.push_back(&row);
  std::ranges::stable_sort(
      out, [](const WriteRow* a, const WriteRow* b) { return kit_file_order(a->target) < kit_file_order(b->target); });
  return out;
}

// The words of the updated stamp line after its target.
std::string stamp_update_detail(const StampDetails& d) {
  std::vector<std::string> product, moved, kept;
  // A refreshed field is split by owner, because changing a field of the customer's has to be
  // called out rather than listed as routine.
  for (const std::string& f : d.refreshed) (is_customers_field(f) ? moved : product).push_back(f);
  // Only the customer's own fields are mentioned as kept; other preserved fields leave no words in
  // the line.
  for (const std::string& f : d.preserved)
    if (is_customers_field(f)) kept.push_back(f);
  std::vector<std::string> parts;
  if (!product.empty()) parts.push_back("refreshed " + joined_names(product) + " (product-owned)");
  if (!moved.empty())
    parts.push_back("MOVED " + joined_names(moved) + " — that field is yours, and this run changed it");
  if (!d.populated.empty()) parts.push_back("added " + joined_names(d.populated));
  if (!kept.empty()) parts.push_back("kept " + joined_names(kept) + " as yours");
  // With nothing to tell, the line ends at the target, without a dangling dash.
  if (parts.empty()) return "";
  std::string out = " — ";
  // For a product field p refreshed and a customer field c preserved this gives " — refreshed p
  // (product-owned); kept c as yours".
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : "") + parts[i];
  return out;
}

// Gathers what the two report writers need, filled in stages as the run goes on. The row and
// wiring pointers are borrowed, so the objects behind them must stay in place until the body is
// written.
struct ReportInput {
  std::string target;
  bool dry_run = false;
  bool new_directory = false;
  bool reinstall = false;
  // The refused list also carries rows that were attempted and failed; their status tells the two
  // apart.
  std::vector<const WriteRow*> created, updated, skipped, refused;
  const WriteRow* stamp = nullptr;
  // Must be set before write_report_body, which dereferences it at once; the opening does not use
  // it.
  const InitWiring* wiring = nullptr;
  std::string brain_root;
  bool brain_present = true;
  std::vector<std::string> detected;
  std::vector<std::string> collisions;
};

// Uses only the target and the dry-run and new-directory flags, so it can run before the rows
// exist.
void write_report_opening(std::string& r, const ReportInput& in) {
  if (in.dry_run) {
    push_line(r,
              "DRY RUN — nothing was written. A dry run can't foresee failures that happen only while writing (a "
              "permission or rename failure, a file changed meanwhile); the real run still checks everything. A run "
              "would report the following:");
    push_line(r, "");
  }
  if (in.new_directory) {
    push_line(r, "NOTE: " + in.target + " did not exist, so it was created.");
    push_line(r, "      If that is not the repository you meant, delete it and re-run with the right path.");
    push_line(r, "");
  }
}

void write_report_body(std::string& r, const ReportInput& in) {
  const InitWiring& wiring = *in.wiring;
  // A missing brain counts only on a re-run, since a re-run offers nothing under the brain's
  // folder and so would not bring it back.
  const bool no_brain = in.reinstall && !in.brain_present;
  // Collisions and a held version do not make the heading say incomplete; they get sections of
  // their own at the end.
  const bool incomplete = !in.refused.empty() || wiring.refused || no_brain;
  // Both headings begin with "Scaffold", and tooling_refresh_operation finds its summary line by
  // that prefix. Rewording the start of either would make it fall back to the first non-blank
  // line.
  push_line(r, std::string(incomplete ? "Scaffolding incomplete for" : "Scaffolded dededero-vaduv filing system into") +
                   " " + in.target + "  (brain kit v" + kit_identity().version + ")");
  push_line(r, "  created (" + std::to_string(in.created.size()) + "):");
  for (const WriteRow* row : in.created) push_line(r, "    + " + row->target);
  if (!in.updated.empty()) {
    push_line(r, "  updated (" + std::to_string(in.updated.size()) + "):");
    // Only a row that carries stamp details gets the extra words; other updated rows show just
    // their target.
    for (const WriteRow* row : in.updated)
      push_line(r, "    ~ " + row->target + (row->stamp ? stamp_update_detail(*row->stamp) : ""));
  }
  if (!in.skipped.empty()) {
    push_line(r, "  skipped — already present (" + std::to_string(in.skipped.size()) + "):");
    for (const WriteRow* row : in.skipped) push_line(r, "    = " + row->target);
  }
  if (!in.refused.empty()) {
    push_line(r, "");
    push_line(r, "  REFUSED — nothing was written to these (" + std::to_string(in.refused.size()) + "):");
    bool link_note = false;
    for (const WriteRow* row : in.refused) {
      push_line(r, "    ! " + row->target + " — " + row->refusal.value_or("null"));
      // A failed write says nothing about links, so only true refusals with a reason can bring up
      // the link note.
      if (row->status != "refused" || !row->refusal) continue;
      std::string lower = *row->refusal;
      // Only ASCII letters are lowered, which leaves the bytes of multi-byte characters as they
      // are.
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      // The note hangs on these words appearing in the refusal text, so a reason reworded without
      // them would lose the advice.
      for (std::string_view mark : {"symbolic link", "junction", "hard link", "outside the target repository"})
        if (lower.find(mark) != std::string::npos) link_note = true;
    }
    if (link_note) {
      push_line(r, "  A symbolic link or junction was already at one of these paths. Remove it (or point it inside");
      push_line(r, "  this repository) and re-run — the scaffolder will not write through a link or outside the");
      push_line(r, "  repository you named.");
    }
  }

  // A refusal to wire comes first: the lists of added, present and conflicting scripts are then
  // not reported at all.
  if (wiring.refused) {
    push_line(r, "  package.json NOT wired — " + *wiring.refused);
    push_line(r, "  run guards directly: node tools/brain/check-no-versioning.mjs");
  } else if (wiring.had_package_json) {
    if (!wiring.added.empty()) push_line(r, "  wired into package.json: " + joined_names(wiring.added));
    if (!wiring.present.empty()) push_line(r, "  already in package.json: " + joined_names(wiring.present));
    if (!wiring.conflicts.empty())
      push_line(r, "  kept as yours in package.json: " + joined_names(wiring.conflicts) + " — your command" +
                       (wiring.conflicts.size() > 1 ? "s" : "") +
                       ", not replaced; Morvik's forms run directly (node tools/brain/…, " +
                       std::string(k_report_guide) + " explains installation and direct forms)");
  } else {
    push_line(r, "  no package.json found — run guards directly: node tools/brain/check-no-versioning.mjs");
  }

  // Conflicting names are left out on purpose of the lookup: under such a name the customer's own
  // command runs, so the report must not send the reader there.
  std::vector<std::string> scripts = wiring.present;
  scripts.insert(scripts.end(), wiring.added.begin(), wiring.added.end());
  const auto has = [&](std::string_view name) { return std::ranges::find(scripts, name) != scripts.end(); };
  // Each command is given in its npm form only when that very script is wired. If brain:status is
  // a conflict and brain:adopt was added, the status line shows the node form and the adopt line
  // the npm form.
  const std::string status_form =
      has("brain:status") ? "`npm run brain:status`" : "`node tools/brain/brain-status.mjs .ai`";
  const std::string adopt_form = has("brain:adopt") ? "`npm run brain:adopt`" : "`node tools/brain/brain-adopt.mjs`";
  const std::string check_form =
      has("brain:check") ? "`npm run brain:check`" : "each guard under tools/brain/ (check-*.mjs)";
  // Goes by the same script as the preview; the lone "--" makes npm hand --apply on to the
  // command.
  const std::string apply_form =
      has("brain:adopt") ? "`npm run brain:adopt -- --apply`" : "`node tools/brain/brain-adopt.mjs --apply`";

  // An incomplete install gets direct commands only; the numbered onboarding steps wait for a run
  // that has nothing refused and a brain in place.
  if (incomplete) {
    if (no_brain) {
      push_line(r, "");
      push_line(r, "There is no brain at " + in.brain_root +
                       "/ — this run refreshed tools/brain/ and, as a re-run, offered nothing under " + in.brain_root +
                       "/");
      push_line(r, "(a re-run cannot tell a file you deleted on purpose from one that was never there).");
      push_line(r, "Restore " + in.brain_root +
                       "/ from version control; if something other than a directory stands at that path, move it "
                       "aside first.");
    }
    // A missing brain alone skips this paragraph, since there is no refused item to fix and its
    // own advice stands above.
    if (!in.refused.empty() || wiring.refused) {
      push_line(r, "");
      push_line(r,
                "Installation is incomplete. Fix each REFUSED or NOT wired item above, then re-run the scaffolder "
                "before following the onboarding steps.");
    }
    push_line(r, "");
    push_line(r, "Until then these run directly and need no package.json:");
    push_line(r, "  node tools/brain/brain-status.mjs .ai   — health, memory debt, and which commands are wired");
    push_line(r, "  node tools/brain/brain-adopt.mjs        — connect the brain to every agent you use");
    push_line(r, "  each guard under tools/brain/ (check-*.mjs)");
    push_line(r, "");
    push_line(r, wiring.had_package_json
                     ? "  The `brain:*` scripts are NOT in your package.json — see the line above for why."
                     : "  There is no package.json here, so there are no `npm run` scripts to add.");
  } else {
    push_line(r, "");
    if (!in.detected.empty()) {
      push_line(r, "  agent tools detected: " + joined_names(in.detected));
      push_line(r, "    → connect the brain to them so it works no matter which one you run:");
      push_line(r, "      " + adopt_form + "            (preview — shows exactly what it would add)");
      push_line(r, "      " + apply_form + " (wire them; only adds a removable redirect block)");
    } else {
      push_line(r, "  no agent instruction files detected yet — once you use a tool (Claude/Cursor/Copilot/…),");
      push_line(r, "    run " + adopt_form + " to connect the brain to it.");
    }
    push_line(r, "");
    push_line(r, "Next:");
    push_line(r, "  1. Run " + status_form + " — your repository explains itself in one");
    push_line(r, "     glance (Repository Intelligence: health, memory debt, and which Morvik commands are wired).");
    push_line(r, "  2. Open .ai/00_NAVIGATION.md, then fill PROJECT-BRAIN.md, CURRENT-REALITY.md, and your");
    push_line(r, "     first real domain under .ai/domains/.");
    push_line(r, "  3. Run " + adopt_form + " to connect the brain to every agent you use.");
    push_line(r, "  4. Run " + check_form + " — five guards");
    push_line(r, "     (no-versioning, structure, skills-router, references, record) — and add it to CI so the");
    push_line(r, "     brain stays on track as the codebase grows.");
    // True only when not one of the kit's scripts is available; a single wired script is enough to
    // drop the closing note.
    const bool none_of_ours = std::ranges::none_of(kit_scripts(), [&](const KitScript& s) { return has(s.name); });
    if (none_of_ours) {
      push_line(r, "");
      if (wiring.had_package_json) {
        push_line(r, "  (The `brain:*` scripts are NOT in your package.json — see the line above for why — so the");
        push_line(r, "  direct `node tools/brain/…` invocations above are the ones that work here. Fix the manifest");
        push_line(r, "  and re-run the scaffolder to get the `npm run` forms. " + std::string(k_report_guide) +
                         " explains installation and direct forms.)");
      } else {
        push_line(r, "  (No package.json here, so there are no `npm run` scripts — the direct `node tools/brain/…`");
        push_line(r, "  invocations above are the same commands. " + std::string(k_report_guide) +
                         " explains installation and direct forms.)");
      }
    }
  }

  // Stands outside the branches above, so it is told after a complete and an incomplete install
  // alike.
  if (!in.collisions.empty()) {
    push_line(r, "");
    push_line(r, "  NOT THIS KIT'S COPY (" + std::to_string(in.collisions.size()) +
                     ") — a file of yours stands where one of this kit's");
    push_line(r, "  engines belongs, so that engine was NOT installed: the command it belongs to runs YOUR copy of");
    for (const std::string& name : in.collisions) push_line(r, "    ! tools/brain/" + name);
    push_line(r, "  it, or does not run at all. Nothing of yours was overwritten. Move or delete the file and re-run");
    push_line(r, "  to take the kit's copy, or keep it and know which command is not this kit's here.");
  }
  // The stamp row may be absent, may carry no details, or may carry details without being held;
  // the section needs all three to be there.
  if (in.stamp && in.stamp->stamp && in.stamp->stamp->held) {
    const std::vector<std::string>& missing = in.stamp->stamp->missing;
    push_line(r, "");
    push_line(r, "  RECORDED VERSION HELD at what it was — this kit is v" + kit_identity().version + ", and " +
                     std::to_string(missing.size()) + " file(s) of it");
    push_line(r, "  are not on disk, so recording you as running it would be a claim the bytes do not support:");
    // The count above is the full one while the list stops at eight: with 11 missing files the
    // text says 11 and names the first 8.
    for (std::size_t i = 0; i < missing.size() && i < 8; ++i) push_line(r, "    ~ tools/brain/" + missing[i]);
    push_line(r, "  Settle it by comparing each file against the release, from this copy of the kit — no network:");
    push_line(r, "      the upgrade command arrives with the native upgrade");
  }
}

}  // namespace

void push_line(std::string& buffer, std::string_view line) {
  buffer += line;
  buffer.push_back('\n');
}

// The line comes back with its own indentation; js_trim only decides whether it is blank. For
// "\r\n  a\r\nb" the answer is "  a". Text with no such line gives the empty string.
std::string first_nonblank_line(std::string_view text) {
  std::size_t start = 0;
  // A text ending in a newline leaves start equal to the size, where substr is still valid and
  // yields an empty last line.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // A carriage return is dropped only as part of a line ending; at the very end of the text it
    // stays.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!js_trim(line).empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return "";
}

std::string init_usage_text() {
  std::string text =
      "Morvik · Scaffold a brain — add the dededero-vaduv filing system to a repository\n"
      "\n"
      "  node scripts/brain-init.mjs <targetDir>\n"
      "\n"
      "  <targetDir> is the repository to scaffold into (use `.` for the current one). A directory that does not\n"
      "  exist yet is created and you are told so. Nothing you already have is overwritten: files that exist are\n"
      "  skipped, and the two dual-owned structured files (package.json, tools/brain/brain-kit.json) move only in\n"
      "  the fields Morvik owns.\n"
      "\n"
      "  --help / -h   print this and scaffold nothing. This command takes no other flag; anything flag-shaped is\n"
      "                refused, never treated as a directory name.\n"
      "\n"
      "  A repository that ALREADY carries an install record is re-scaffolded TOOLING-ONLY: this command\n"
      "  writes tools/brain/ and the package.json scripts, and offers nothing under .ai/ or AGENTS.md. Those\n"
      "  are what your brain remembers; a re-run refreshes how it is governed, never what it holds. A first\n"
      "  install — no record yet — plants the whole skeleton, which is what a first install is for.\n"
      "\n"
      "  Exits:";
  // The exit codes come from the same contract that the words are parsed with, so the help follows
  // it when it changes. Each entry begins with a newline, so the text ends without one and the
  // caller adds it.
  for (const CommandExit& exit : *command_contract("scaffolder")->exits)
    text += "\n    " + std::to_string(exit.code) + "  " + std::string(exit.means);
  return text;
}

// Exit 1 means a refusal, a failed write or a journal left behind, 2 an install that needs
// attention, and 0 neither. On help and on an early refusal `result` stays unset, which callers
// must check. `now` is the time put in both the journal and the stamp.
ScaffoldOutcome scaffold_brain(const std::vector<std::string>& words, const std::string& working_folder,
                               const std::string& now, bool dry_run) {
  ScaffoldOutcome out;
  const ParsedCommandArgs args = parse_flags(*command_contract("scaffolder"), words);
  // Help wins over any issue found in the same words, and nothing has been read or written by
  // then.
  if (args.help) {
    out.report = init_usage_text() + "\n";
    return out;
  }
  if (args.refused()) {
    out.error = "Morvik · Scaffold a brain — REFUSED. Nothing was scaffolded.\n";
    for (const CommandArgIssue& issue : args.issues) out.error += "  " + issue.message + "\n";
    out.error += "\n" + std::string(k_usage) + "\n";
    out.exit = 1;
    out.usage_refusal = true;
    return out;
  }
  // An empty first word has to be caught here: appended to the working folder it would name that
  // folder itself and scaffold into it.
  if (args.positionals.empty() || args.positionals.front().empty()) {
    out.error = std::string(k_usage) + "\n";
    out.exit = 1;
    out.usage_refusal = true;
    return out;
  }

  // With working folder /w, "." becomes /w and "app/../lib" becomes /w/lib; an absolute word
  // replaces the working folder altogether.
  const stdfs::path target = normalize_path(stdfs::path(working_folder) / args.positionals.front());
  InitResult result;
  // The text form is for reports and may have lost bytes that are not UTF-8; disk work goes on
  // using `target`.
  result.target = text::lossy_utf8(target.string());
  result.dry_run = dry_run;
  std::error_code ec;
  // Asked before the journal's folder is made, because making it would create the target and hide
  // that it was new.
  result.new_directory = !stdfs::exists(target, ec);
  // Looked up before planting, so that nothing this run plants is taken for a tool already in use.
  for (const DetectedSurface& surface : present_surface_files(target))
    if (surface.present) result.detected.emplace_back(surface.row->label);
  // Read before the stamp is written, which is what makes a first install distinguishable from a
  // re-run. The earlier record is kept for the collision search below.
  const std::optional<JsValue> record = read_install_record(target);
  result.reinstall = record.has_value();
  result.kit_version = kit_identity().version;

  // The journal goes first, into the kit's folder made for it as planting makes folders, and is
  // removed after the last change: an init killed in between is known as such until one runs to
  // its end. One that cannot be written refuses the run before anything else is changed.
  std::optional<KitJournal> journal;
  if (!dry_run) {
    (void)make_directories(target, "tools/brain");
    auto begun = begin_kit_operation(target, {.operation = "init", .command = "brain init .", .started_at = now});
    if (!begun) {
      // The message copies the error text first, since the move two lines down empties it.
      out.error = "Morvik \u00b7 Scaffold a brain \u2014 REFUSED. Nothing was scaffolded.\n  " + begun.error() + "\n";
      out.exit = 1;
      out.journal_refusal = std::move(begun.error());
      return out;
    }
    // Stays empty on a dry run, and the end of the operation is skipped on that account.
    journal.emplace(std::move(*begun));
  }
  const Planting planting = plant_kit(target, result.reinstall, dry_run);
  std::string report;
  ReportInput in{.target = result.target,
                 .dry_run = dry_run,
                 .new_directory = result.new_directory,
                 .reinstall = result.reinstall};
  write_report_opening(report, in);

  // One row for each planted, skipped or refused path, in one list, so that the report, the exit
  // code and the result all draw on the same facts.
  std::vector<WriteRow> rows;
  for (const std::string& path : planting.created)
    rows.push_back({.target = path, .attempted = true, .status = dry_run ? "pending" : "succeeded"});
  for (const std::string& path : planting.skipped) rows.push_back({.target = path, .status = "not-attempted"});
  // Only an outcome of "failed" means that a write was tried; any other refusal was decided
  // beforehand and is recorded as not attempted.
  for (const RefusedKitFile& refused : planting.refused)
    rows.push_back({.target = refused.path,
                    .refusal = refused.reason,
                    .attempted = refused.outcome == "failed",
                    .status = refused.outcome == "failed" ? "failed" : "refused"});

  std::vector<std::string> created_tools;
  // 12 is the length of "tools/brain/", so "tools/brain/brain-status.mjs" is passed on as
  // "brain-status.mjs".
  for (const std::string& path : planting.created)
    if (path.starts_with("tools/brain/")) created_tools.push_back(path.substr(12));
  // Planting may already have put the stamp down in this run, and the stamp writer is told so it
  // can tell that from a stamp that was there before.
  const bool stamp_planted = std::ranges::find(planting.created, k_stamp) != planting.created.end();
  WriteRow stamp = write_init_stamp(target, now, dry_run, created_tools, stamp_planted);
  // Planting may have left a row for the stamp. Replacing it keeps one row for the path, with the
  // stamp writer's word as the final one.
  if (auto at = std::ranges::find_if(rows, [](const WriteRow& r) { return r.target == k_stamp; }); at != rows.end()) {
    *at = std::move(stamp);
  } else {
    rows.push_back(std::move(stamp));
  }
  // Taken only after the last push_back, which could have moved the rows. From here on the vector
  // must not change, as the report lists point into it too. The search relies on the stamp
  // writer's row having k_stamp as its target.
  const WriteRow* stamp_row = &*std::ranges::find_if(rows, [](const WriteRow& r) { return r.target == k_stamp; });

  // Successful writes have status "pending" on a dry run, so the status asked for depends on the
  // mode.
  for (const WriteRow* row : rows_with_status(rows, dry_run ? "pending" : "succeeded"))
    (row->updated ? in.updated : in.created).push_back(row);
  in.skipped = rows_with_status(rows, "not-attempted");
  in.refused = rows_with_status(rows, "refused");
  // Failed rows follow the refused ones, each group in kit order, and either kind alone is enough
  // for exit 1.
  for (const WriteRow* row : rows_with_status(rows, "failed")) in.refused.push_back(row);
  in.stamp = stamp_row;

  result.wiring = wire_package_json_scripts(target, dry_run);
  const std::optional<std::string> unfinished = journal ? end_kit_operation(*journal) : std::nullopt;
  // Points into `result`, which is moved out only after the report has been written.
  in.wiring = &result.wiring;
  result.brain_root = resolve_brain_root(target);
  // A first install counts as having its brain without a look at the disk; on a dry run the folder
  // is not there yet and would wrongly be reported missing.
  result.brain_present = !result.reinstall || stdfs::is_directory(target / result.brain_root, ec);
  in.brain_root = result.brain_root;
  in.brain_present = result.brain_present;
  in.detected = result.detected;
  // Works from the files planting skipped and from the record as it was before this run, not the
  // one just written.
  result.collisions = find_collisions(target, planting.skipped, record);
  in.collisions = result.collisions;
  write_report_body(report, in);

  const bool held = stamp_row->stamp && stamp_row->stamp->held;
  // Refused or failed rows outrank the rest: a collision alone gives 2, a collision together with
  // a refused file gives 1. An unwired package.json by itself gives 2, although the report calls
  // the install incomplete.
  if (!in.refused.empty())
    out.exit = 1;
  else if (!result.collisions.empty() || held || result.wiring.refused || !result.brain_present)
    out.exit = 2;
  if (held) result.version_held = VersionHeld{stamp_row->stamp->missing};
  // A run whose journal stays is not complete, whatever it planted: the next check says so too.
  if (unfinished) {
    // Replaces an exit of 0 or 2 set above; the report and the result are still returned beside
    // the error text.
    out.exit = 1;
    out.error += "NOT COMPLETE \u2014 " + *unfinished + "\n";
  }

  // Pointers are sorted rather than the rows, so the rows stay where the report lists expect them.
  // All statuses are mixed here in kit order, unlike the report's separate groups.
  std::vector<const WriteRow*> ordered;
  for (const WriteRow& row : rows) ordered.push_back(&row);
  std::ranges::stable_sort(ordered, [](const WriteRow* a, const WriteRow* b) {
    return kit_file_order(a->target) < kit_file_order(b->target);
  });
  for (const WriteRow* row : ordered) {
    InitRow init{.target = row->target,
                 .change = change_word(*row, dry_run),
                 .write_class = row->write_class,
                 .refusal = row->refusal,
                 .stamp_fields = std::nullopt};
    // Left empty for ordinary files, so having stamp fields marks the stamp's row.
    if (row->stamp)
      init.stamp_fields = StampFields{row->stamp->populated, row->stamp->refreshed, row->stamp->preserved};
    result.rows.push_back(std::move(init));
  }
  // The result takes a copy before the next line moves the report away; swapping the two would
  // leave its text empty.
  result.text = report;
  out.report = std::move(report);
  out.result = std::move(result);
  return out;
}

// Runs scaffold_brain and maps what came back. Refusals are sorted out first, because they leave
// no report to take a summary from.
OperationOutcome tooling_refresh_operation(const std::vector<std::string>& words, const std::string& working_folder,
                                           const std::string& now, bool dry_run) {
  ScaffoldOutcome run = scaffold_brain(words, working_folder, now, dry_run);
  OperationOutcome out;
  if (run.usage_refusal) {
    // The first line of the refusal serves as the headline and the whole text, without its
    // trailing white space, as the detail.
    const std::string line = first_nonblank_line(run.error);
    std::string detail = run.error;
    while (!detail.empty() &&
           (detail.back() == '\n' || detail.back() == ' ' || detail.back() == '\r' || detail.back() == '\t'))
      detail.pop_back();
    out = could_not_run(EngineErrorKind::InvalidRequest, line, std::move(detail));
    return out;
  }
  if (run.journal_refusal) return could_not_run(EngineErrorKind::EngineFailed, *run.journal_refusal, std::nullopt);
  std::string summary;
  // Takes the first line that begins with "Scaffold", skipping the dry-run and new-directory notes
  // that may stand before it.
  for (std::size_t start = 0; start < run.report.size();) {
    const std::size_t nl = run.report.find('\n', start);
    // On a last line without a newline the count is huge, and substr cuts it to what is left.
    const std::string_view line = std::string_view(run.report).substr(start, nl - start);
    if (line.starts_with("Scaffold")) {
      summary = std::string(line);
      break;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Reached for help, whose text has no line beginning with that word; its title line is used
  // instead.
  if (summary.empty()) summary = first_nonblank_line(run.report);
  // The heading reads as if the work had been done, so a dry run has to be marked in front of it.
  out.summary = dry_run ? "Dry run, nothing written: " + summary : summary;
  // Any exit other than 0 and 2 counts as not run, even when some files were written; the result
  // set below still shows which.
  out.outcome = run.exit == 0   ? EngineOutcome::Clean
                : run.exit == 2 ? EngineOutcome::Attention
                                : EngineOutcome::CouldNotRun;
  if (run.result) out.result = std::move(*run.result);
  return out;
}

}  // namespace morvik::engine
