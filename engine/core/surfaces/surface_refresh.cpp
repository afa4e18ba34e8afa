/*
 * Plans and carries out writes of a managed block into the instruction files of agent tools, and
 * keeps the install stamp in step with them. Planning derives a state for each surface, turns it
 * into an action, tests that action with a dry run and enters it as a row in a ledger; the stamp
 * is planned last, because its failure withdraws the surface writes. Applying runs under the
 * record locks, plans first, writes the surfaces the ledger still marks for writing, flushes their
 * folders and then records digests in the stamp. Expected problems end as refused rows or request
 * refusals, while an unexpected value means that the operation itself could not be completed.
 */
#include "engine/core/surfaces/surface_refresh.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "common/crypto/hmac.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/ledger/brain_presence.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/surface_lifecycle.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"
#include "engine/core/writes/governed_file_write.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
using json = nlohmann::json;
namespace {

// Also the ledger target of the stamp's row: applying finds that row by comparing targets with
// this string, so both must stay the same.
constexpr std::string_view k_stamp = "tools/brain/brain-kit.json";

// These three actions are what turns an entry into a planned write. Any other action, including
// refused and not-adopted, plans none, so a new writing action has to be added here to take
// effect.
bool writes(std::string_view action) {
  return action == "add-block" || action == "create-file" || action == "refresh-block";
}

// Gives the verdict a row carries when it ends without a write. Actions that are not listed, such
// as refresh-block or refused, fall through to unchanged.
std::string rest_verdict(std::string_view action) {
  if (action == "already-wired") return "unchanged";
  if (action == "preserve-yours" || action == "preserve-unrecorded" || action == "preserve-damaged") return "preserved";
  if (action == "skip-excluded") return "skipped";
  return "unchanged";
}

// Follows JavaScript truthiness: a missing value, null, false, 0, NaN and an empty string are
// falsy. NaN is caught by n != n, as it is the one number unequal to itself. Arrays and objects
// are truthy even when empty, so an empty consent entry {} still counts as present.
bool is_falsy(const JsValue* v) {
  if (!v || v->is_null()) return true;
  if (const bool* b = v->boolean()) return !*b;
  if (const auto n = v->number()) return *n == 0 || *n != *n;
  if (const std::string* s = v->string()) return s->empty();
  return false;
}

// Accepts a null stamp and a stamp that is not an object; both give null, the same answer as a
// missing key, so callers need no check of their own.
const JsValue* stamp_member(const JsValue* stamp, std::string_view key) {
  const JsObject* object = stamp ? stamp->object() : nullptr;
  return object ? object->find(key) : nullptr;
}

// The stamp's value at `key` spread into a new object when truthy, then each pair set in order.
JsValue merge_stamp_object(const JsValue* stamp, std::string_view key,
                           const std::vector<std::pair<std::string, std::string>>& pairs) {
  const JsValue* existing = stamp_member(stamp, key);
  // Starting from the existing members keeps the records of surfaces this run did not touch. With
  // {A: 1} stored and the pairs A=2 and B=3, the result is {A: 2, B: 3}.
  JsObject out = is_falsy(existing) ? JsObject() : js_object_spread(*existing);
  for (const auto& [member, value] : pairs) js_object_insert(out, member, JsValue(value));
  return JsValue(std::move(out));
}

// The text of the governing region of `bytes`, decoded with invalid sequences replaced.
std::optional<std::string> block_of_bytes(std::string_view bytes) { return extract_block(text::lossy_utf8(bytes)); }

std::string surface_read_problem(const SurfaceCustody& read, std::string_view path) {
  // The path is escaped and limited before it enters a message meant for people.
  const std::string shown = escape_human_text(path, profiles::label, 200);
  if (read.state == "out-of-bounds") return "not written: " + shown + " resolves outside this repository";
  if (read.kind == "directory")
    return "not written: a DIRECTORY stands at " + shown +
           ", and a surface must be a readable file \u2014 nothing was read or written there. Move or remove the "
           "directory (or put the tool's instruction file inside it where the tool expects one) and re-run";
  return "not written: " + shown + " is present and could not be read as a file (" + read.code.value_or("unreadable") +
         ") \u2014 nothing was read or written there. Restore read access to it and re-run";
}

// Builds the callback that turns a file's prior content into its new content. The dry run and the
// real write both use it, so they splice by the same rule. Shape and block are captured by value
// because the callback outlives this call and must not refer back to the arguments.
DecideWrite surface_writer(const SurfacePlanEntry& entry, const std::string& block) {
  const SurfaceShape shape{std::string(entry.row->format), std::string(entry.row->ownership)};
  return [shape, block](const std::optional<std::string>& prior) -> std::expected<WriteDecision, std::string> {
    SplicedText spliced = splice_adapter_block(shape, block, prior, prior);
    return WriteNew{std::move(spliced.text), spliced.governed};
  };
}

// Shared by the dry run and the real write, so both are judged under the same custody; each caller
// then adds its own switches to the returned copy.
GovernedWriteOptions surface_write_options(const SurfacePlanEntry& entry) {
  GovernedWriteOptions options;
  options.custody = entry.row->ownership == "dedicated" ? "dedicated" : "shared";
  options.write_class = "shared-customer-file";
  return options;
}

// Builds the stamp fields that record which tools are opted out. The exclusion list is patched
// when the request names a tool, whereas the consent object and its key are part of the patch each
// time.
StampPatch consent_patch_for(const fs::path& repository, const JsValue* stamp, const AdoptRequest& request,
                             const std::string& now) {
  StampPatch patch;
  std::vector<std::string> excluded = excluded_surfaces(stamp);
  if (!request.exclude.empty() || !request.include.empty()) {
    for (const std::string& id : request.exclude)
      if (std::find(excluded.begin(), excluded.end(), id) == excluded.end()) excluded.push_back(id);
    // Inclusions are applied after exclusions, so a tool named in both ends up included. With b
    // stored, a excluded and b included, the list becomes a alone.
    for (const std::string& id : request.include) std::erase(excluded, id);
    // Sorting makes the stored list independent of the order in which tools were named, so the
    // same set gives the same array.
    std::sort(excluded.begin(), excluded.end());
    JsArray ids;
    for (const std::string& id : excluded) ids.emplace_back(id);
    patch.push_back({"surfacesExcluded", JsValue(std::move(ids))});
  }
  const JsValue* existing = stamp_member(stamp, "surfaceConsent");
  JsObject consent = existing && (existing->object() || existing->array()) ? js_object_spread(*existing) : JsObject();
  // Brings the consent object in line with the final exclusion list: a tool that is not excluded
  // loses its entry, and an excluded tool gets one if it has none.
  for (const SurfaceRow& row : SURFACES) {
    const std::string tool(row.tool);
    if (std::find(excluded.begin(), excluded.end(), tool) == excluded.end()) {
      // Removes the tool's entry by copying the other members into a fresh object; a tool without
      // an entry leaves the content as it was.
      JsObject kept;
      for (const JsEntry& e : consent.entries())
        if (e.key != tool) js_object_insert(kept, e.key, e.value);
      consent = std::move(kept);
      continue;
    }
    // An entry that already stands is kept, so its time and its hadBlock value go on describing
    // the moment the tool was first opted out rather than the latest run.
    if (!is_falsy(consent.find(tool))) continue;
    const auto text = read_text_lossy(repository, row.path);
    JsObject entry;
    js_object_insert(entry, "at", JsValue(now));
    js_object_insert(entry, "path", JsValue(std::string(row.path)));
    // False both when the file could not be read as text and when it holds no governing region.
    js_object_insert(entry, "hadBlock", JsValue(text && governing_region_bytes(*text).has_value()));
    js_object_insert(consent, tool, JsValue(std::move(entry)));
  }
  patch.push_back({"surfaceConsent", JsValue(std::move(consent))});
  // The key is random: a digest of the repository's path would let anyone who sees the stamp guess
  // the path, and a user name with it.
  const JsValue* key = stamp_member(stamp, "surfaceConsentKey");
  // A non-empty key already in the stamp is carried over unchanged, so it stays the same from run
  // to run.
  if (key && key->string() && !key->string()->empty()) {
    patch.push_back({"surfaceConsentKey", *key});
  } else {
    // Each byte becomes two lowercase hex digits, high half first: 0xA7 gives a7, and 32 bytes
    // give 64 digits.
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : crypto::random_bytes(32).value_or(std::string(32, '\0'))) {
      hex += k_hex[c >> 4];
      hex += k_hex[c & 15];
    }
    patch.push_back({"surfaceConsentKey", JsValue(hex)});
  }
  return patch;
}

// Must run after the surfaces are planned: it reads the digests they are expected to have, and it
// may turn their planned writes into refusals.
std::expected<void, std::string> plan_stamp_target(RefreshPlan& plan, const fs::path& repository, const JsValue* stamp,
                                                   const AdoptRequest& request, const std::string& now) {
  // A refresh records digests but leaves consent alone, so its consent patch is empty.
  plan.consent_patch = request.refresh_only ? StampPatch{} : consent_patch_for(repository, stamp, request, now);
  // The expected digests go into this copy and not into the plan's patch. Applying adds digests
  // taken from the files as they stand after the writes, so the plan keeps the consent fields
  // alone.
  StampPatch dry = plan.consent_patch;
  if (!plan.expected_digests.empty())
    dry.push_back({"surfaces", merge_stamp_object(stamp, "surfaces", plan.expected_digests)});
  const StampTransaction t = write_stamp_fields(repository, dry, "consent", {.dry_run = true});
  // Without a stamp there is nothing to update. The run gets a note instead of a stamp row, and
  // the planned surface writes stay in place.
  if (t.absent) {
    plan.ledger.notes.push_back(
        {{"target", k_stamp},
         {"kind", "stamp"},
         {"note", request.refresh_only
                      ? "no install record (tools/brain/brain-kit.json) is present here, so which blocks this run "
                        "refreshed is not recorded \u2014 a later run cannot tell them from an edit"
                      : "no install record (tools/brain/brain-kit.json) is present here, so this run's consent and "
                        "block ownership are NOT recorded: an opt-out given now applies to this run only, and a later "
                        "run cannot tell the blocks it wrote from an edit"}});
    return {};
  }
  const std::optional<GovernedWriteResult> result = t.result ? std::optional(t.result->result) : std::nullopt;
  // An unchanged dry run counts as held too: the stamp can be used, it just needs no write. A
  // transaction without a result counts as not held.
  const bool held = result && (result->state == "planned" || result->state == "unchanged");
  plan.stamp_writable = held;
  // Refusal is tested first, so an empty patch against a stamp that cannot be updated gives refuse
  // and not none. With a usable stamp, an empty patch or an unchanged result gives none.
  const std::string planned = !held ? "refuse" : (dry.empty() || result->state == "unchanged") ? "none" : "write";
  const std::string detail =
      !held ? (result && result->detail ? *result->detail
                                        : governed::write_outcome_sentence(result, std::string(k_stamp)))
            : std::string();
  governed::RowPlan row{.target = std::string(k_stamp)};
  for (const StampPrecondition& p : t.preconditions) row.preconditions.push_back({p.name, p.held, p.detail});
  // Added beside the transaction's own preconditions, so that the row states why the record cannot
  // be written even if those all held.
  if (!held) row.preconditions.push_back({"record-writable", false, detail});
  row.kind = "stamp";
  row.label = "the install record";
  row.exists = true;
  row.custody = "governed-authority";
  row.consent = "not-required";
  row.action = request.refresh_only ? "record-digests" : "record-consent-and-digests";
  row.planned = planned;
  row.rest_verdict = "unchanged";
  if (held && planned == "none") row.reason = "the record already holds what this run would record";
  if (!held) row.reason = detail;
  if (auto planned_row = governed::plan_governed_operation(plan.ledger, row); !planned_row)
    return std::unexpected(planned_row.error());
  if (!held) {
    const std::string cause = result && result->detail ? *result->detail : "it could not be written";
    const std::string reason =
        "not written: the record of this run (tools/brain/brain-kit.json) cannot be updated "
        "\u2014 " +
        cause + " \u2014 and a block written without its record would later be read as your edit";
    // Rows and entries are changed together. Applying takes its list of files from the rows and
    // its summary from the entries, so changing one alone would make the report disagree with what
    // was written. Rows that planned no write keep their outcome.
    for (governed::LedgerRow& r : plan.ledger.rows) {
      if (r.kind != "surface" || r.planned != "write") continue;
      r.planned = "refuse";
      r.verdict = "refused";
      r.reason = reason;
      for (SurfacePlanEntry& e : plan.entries)
        if (e.path == r.target) {
          e.action = "refused";
          e.refused_reason = reason;
        }
    }
  }
  return {};
}

// What a refresh plans its surfaces against, worked out when first asked for: the block this install
// writes now, and the record's evidence. A refresh that plans no write reads neither.
class RefreshBasis {
 public:
  // Both arguments are kept as references, so the path and the instant must outlive this object;
  // the planner's own parameters do.
  RefreshBasis(const fs::path& repository, const std::string& now) : repository_(repository), now_(now) {}
  // Rendered on the first call and kept, so that all surfaces of one plan are compared with and
  // spliced from the same text.
  const std::string& block() {
    if (!block_) block_ = current_block(repository_, now_);
    return *block_;
  }
  // The block without its final LF.
  std::string_view current() { return std::string_view(block()).substr(0, block().size() - 1); }
  // Read once and kept, so each surface about to be written is judged on the same evidence.
  const RecordEvidence& record() {
    if (!record_) record_ = brain_presence(repository_);
    return *record_;
  }
  // Hands the rendered block to the plan, or nothing if no surface asked for it. It has to be the
  // last call: moving from the optional leaves it engaged, so a later block() would not render
  // again, and views from current() end here.
  std::optional<std::string> take_block() { return std::move(block_); }

 private:
  const fs::path& repository_;
  const std::string& now_;
  std::optional<std::string> block_;
  std::optional<RecordEvidence> record_;
};

// Plans the operation row of one entry, running its write as a dry run.
std::expected<void, std::string> plan_entry_target(RefreshPlan& plan, SurfacePlanEntry& entry,
                                                   const fs::path& repository, RefreshBasis& basis) {
  const fs::path destination = surface_destination(repository, entry.path);
  std::vector<governed::Precondition> pre;
  if (entry.read.state == "unreadable")
    pre.push_back(
        {"readable-surface", false, entry.refused_reason.value_or(surface_read_problem(entry.read, entry.path))});
  // Arises in a refresh, where a surface that was recorded but has lost its file or its block is
  // not put back. The message tells the two cases apart by whether the file itself is absent.
  if (entry.lifecycle == "removed" && entry.action == "refused")
    pre.push_back({"surface-present", false,
                   "not refreshed: " + entry.path + " was adopted here and " +
                       (entry.read.state == "absent"
                            ? "nothing stands at that path now"
                            : "the managed block written into it is gone, while the file itself still stands") +
                       " \u2014 the record of who wrote its block is kept, and a capture refreshes only what stands. "
                       "Re-run the adopt command to put it back, or exclude that tool; the record guard reports it "
                       "until then."});
  const std::optional<std::string> containment = check_contained_write(destination, repository);
  pre.push_back(
      {"contained", !containment, containment ? std::optional("not written: " + *containment) : std::nullopt});
  // The record is projectable unless its evidence is graded unavailable: a ledger that stands but
  // cannot be read is not a missing one, and no block may say it is.
  if (writes(entry.action) && basis.record().grade == "unavailable") {
    const std::string& ledger_path = basis.record().ledger_path;
    const std::string sentence =
        "not written: the decisions record (" + ledger_path +
        ") is present but cannot be read as a record, so there is nothing this run can truthfully project \u2014 a "
        "block written now would claim the record's state while that state cannot be established. Restore " +
        ledger_path +
        " from version control and re-run the adopt command; the existing block, if any, is preserved as the last "
        "projection of your decisions.";
    pre.push_back({"record-evidence", false, sentence});
    // Changing the action here makes the planned step below none, which also skips the dry run.
    entry.action = "refused";
    entry.refused_reason = sentence;
  }
  std::string planned = writes(entry.action) ? "write" : "none";
  std::string rest = rest_verdict(entry.action);
  std::optional<std::string> reason;
  if (entry.action == "not-adopted")
    reason = "not adopted here \u2014 recording a correction never wires a new tool; run the adopt command to wire it";
  if (entry.action == "preserve-damaged") reason = entry.preserved_reason;
  // Gives a refusal that no failed precondition explains a precondition of its own. An entry
  // refused for an undeclared state or transition reaches the ledger with its reason this way.
  if (entry.action == "refused" && entry.refused_reason &&
      std::all_of(pre.begin(), pre.end(), [](const governed::Precondition& p) { return p.held; }))
    pre.push_back({"declared-lifecycle", false, entry.refused_reason});
  // The dry run passes through the same writer and options as the real write, so a file that
  // cannot be written or decoded shows up before anything changes.
  if (planned == "write" && !containment) {
    GovernedWriteOptions options = surface_write_options(entry);
    options.dry_run = true;
    const GovernedWriteResult dry =
        governed_write_file(repository, fs::path(entry.path), surface_writer(entry, basis.block()), options);
    if (dry.state == "planned") {
      pre.push_back({"writable-and-decodable", true, std::nullopt});
      // The dry run returns an outcome, while the digest needs the text itself. The file is
      // therefore read again and spliced here, and the region found in the result is digested for
      // the stamp's own dry run.
      const auto bytes = read_regular_file(repository, fs::path(entry.path));
      const std::optional<std::string> prior =
          bytes.state == RegularFileRead::State::read ? std::optional(bytes.bytes) : std::nullopt;
      const std::optional<std::string> prior_text = prior ? std::optional(text::lossy_utf8(*prior)) : std::nullopt;
      const SplicedText spliced = splice_adapter_block(
          {std::string(entry.row->format), std::string(entry.row->ownership)}, basis.block(), prior_text, prior);
      if (const auto region = extract_block(spliced.text))
        plan.expected_digests.emplace_back(entry.path, normalized_text_digest(*region));
    } else if (dry.state == "unchanged") {
      // The splice would reproduce the file as it stands, so the entry is downgraded from a write
      // to already-wired.
      planned = "none";
      rest = "unchanged";
      entry.action = "already-wired";
    } else {
      const std::string sentence = governed::write_outcome_sentence(dry, entry.path);
      pre.push_back({"writable-and-decodable", false, sentence});
      entry.action = "refused";
      entry.refused_reason = sentence;
    }
  } else if (containment) {
    // A containment problem overrides the chosen action whatever it was, so an already wired
    // surface reached through a symbolic link is reported as refused too.
    entry.action = "refused";
    entry.refused_reason = *containment;
  }
  governed::RowPlan row{.target = entry.path, .preconditions = std::move(pre)};
  row.kind = "surface";
  row.tool = std::string(entry.row->tool);
  row.label = std::string(entry.row->label);
  row.exists = entry.file_exists;
  row.custody = entry.row->ownership == "dedicated" ? "owned" : "shared";
  row.consent = entry.excluded ? "opted-out" : "given";
  row.action = entry.action;
  row.planned = planned;
  row.rest_verdict = rest;
  row.reason = reason;
  if (auto planned_row = governed::plan_governed_operation(plan.ledger, row); !planned_row)
    return std::unexpected(planned_row.error());
  return {};
}

// Maps a state to an action. Exclusion comes first, so an opted-out tool is skipped whatever its
// file looks like. The last branch takes the remaining declared states, such as present-unwired,
// which means a newly declared state would get add-block unless it has its own branch.
std::string choose_action(const SurfacePlanEntry& entry, std::string_view state, bool refresh_only) {
  std::string action;
  if (entry.excluded)
    action = "skip-excluded";
  else if (state == "wired")
    action = "already-wired";
  else if (state == "wired-stale")
    action = "refresh-block";
  else if (state == "wired-diverged")
    action = "preserve-yours";
  else if (state == "wired-unknown")
    action = "preserve-unrecorded";
  else if (state == "wired-ineligible")
    action = "preserve-damaged";
  else if (state == "unreadable" || state == "out-of-bounds")
    action = "refused";
  else if (state == "removed" && refresh_only)
    action = "refused";
  else if (state == "removed" || state == "absent")
    action = entry.file_exists ? "add-block" : "create-file";
  else
    action = "add-block";
  // A refresh keeps adopted surfaces up to date but does not wire new ones. An absent surface with
  // no file first gets create-file and then becomes not-adopted.
  if (refresh_only && (action == "add-block" || action == "create-file")) action = "not-adopted";
  return action;
}

json request_json(const AdoptRequest& request) {
  return {{"exclude", request.requested_exclude},
          {"include", request.requested_include},
          {"canonical", {{"exclude", request.exclude}, {"include", request.include}}},
          {"duplicates", request.duplicates}};
}

}  // namespace

// Nothing returned means the check passed; a string is the reason for failure. It looks for the
// block with the same extraction that later supplies the recorded digest.
std::optional<std::string> surface_postcondition(std::string_view bytes) {
  if (block_of_bytes(bytes)) return std::nullopt;
  return "the managed block is not readable in the written file";
}

// Returns the reason a write must not happen, or nothing when no objection was found. It needs no
// existing destination: if nothing stands there, the link checks are skipped and the folder alone
// is judged.
std::optional<std::string> check_contained_write(const fs::path& destination, const fs::path& repository) {
  struct stat st {};
  // lstat describes the link itself, whereas stat would follow it and hide that the destination is
  // a link.
  if (::lstat(destination.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return "the destination is a symbolic link or junction, and writing through it could modify a file outside the "
             "repository";
    if (is_hard_linked(st))
      return "the destination is a hard link (nlink > 1); writing through it in place would modify another name for "
             "the same file, which may be outside the repository. Remove the link and re-run.";
  }
  // Both sides are resolved through their nearest existing ancestor, so links are followed on each
  // and a folder yet to be created can still be judged.
  const auto root = resolve_existing_ancestor(repository);
  const fs::path parent = destination.parent_path();
  if (parent.empty() || !root) return std::nullopt;
  const auto at = resolve_existing_ancestor(parent);
  if (!at) return std::nullopt;
  // Compares whole path components, not characters. With the root /w/app, the folder /w/app/docs
  // uses up the root and passes, while /w/app-old stops at the second name and is refused although
  // its text begins the same way.
  const auto [r, a] = std::mismatch(root->begin(), root->end(), at->begin(), at->end());
  if (r == root->end()) return std::nullopt;
  return "it would be written outside the repository (a link on the path resolves to " + at->string() + ")";
}

// `current` gives the block this install writes now, without its final LF; it is asked only for a
// surface that holds a managed block.
std::string block_state(const SurfaceCustody& read, std::string_view ownership, std::string_view path,
                        const JsValue* stamp, const std::function<std::string_view()>& current_of) {
  // Whether the stamp lists the path separates a surface that was lost from one that was never
  // wired: a missing file is removed if recorded and absent if not.
  const bool recorded = recorded_surface_paths(stamp).contains(std::string(path));
  if (read.state == "absent") return recorded ? "removed" : "absent";
  // Other custody states are handed on as the lifecycle state itself, for example out-of-bounds.
  if (read.state != "present" || !read.text) return read.state;
  // Leading UTF-8 byte order marks are dropped from this view before the markers are sought. The
  // later calls still receive the text as it was read.
  std::string_view text = *read.text;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const ledger::RegionPlacement placement = ledger::locate_marked_region(text, k_mark_start, k_mark_end);
  // No usable region. Marker remains in a recorded surface mean damage, and without remains the
  // block was removed. An unrecorded dedicated file counts as absent even though it stands, and
  // choose_action then picks add-block because the file exists.
  if (!placement.region) {
    if (recorded && (placement.pair_count > 0 || placement.stray_structural > 0)) return "wired-ineligible";
    if (recorded) return "removed";
    return ownership == "dedicated" ? "absent" : "present-unwired";
  }
  // With several governed regions there is no single block to replace, so the surface is left for
  // its owner to repair.
  if (placement.governed_count > 1) return "wired-ineligible";
  // The block is asked for only here, after the states that do not need it have returned, so a run
  // over unwired files can derive their states without rendering it.
  const std::string_view current = current_of();
  const std::string_view provenance = classify_surface(path, *read.text, stamp, current);
  if (provenance == "current") return "wired";
  // A block that is exactly what this install writes now is ours whether or not its digest was
  // recorded: a run killed between writing the surface and writing the stamp leaves just that.
  if (provenance == "unknown" && recorded_surface_digest(stamp, path).empty())
    if (const auto region = extract_block(*read.text);
        region && normalised_surface_text(*region) == normalised_surface_text(current))
      return "wired";
  if (provenance == "kit-owned-stale") return "wired-stale";
  if (provenance == "diverged") return "wired-diverged";
  return "wired-unknown";
}

// Writes no surface and no stamp; file writes are tried as dry runs. Entries are collected first,
// then each gets its ledger row, and the stamp follows.
std::expected<RefreshPlan, std::string> plan_surface_refresh(const fs::path& repository, const AdoptRequest& request,
                                                             const std::string& now, std::string_view output) {
  RefreshPlan plan;
  plan.ledger = governed::open_ledger(request.refresh_only ? "refresh" : "adopt",
                                      request.refresh_only ? "brain-correct.mjs" : "brain-adopt.mjs", request.mode,
                                      output, request_json(request));
  // A request with refusals is closed at once, before the stamp or any surface is looked at.
  if (!request.refusals.empty()) {
    for (const json& refusal : request.refusals) plan.ledger.request_refusals.push_back(refusal);
    if (auto closed = governed::check_governed_operation_verdicts(plan.ledger); !closed)
      return std::unexpected(closed.error());
    return plan;
  }

  const std::optional<JsValue> stamp_value = read_install_stamp(repository);
  const JsValue* stamp = stamp_value ? &*stamp_value : nullptr;
  std::vector<std::string> exclusions = excluded_surfaces(stamp);
  exclusions.insert(exclusions.end(), request.exclude.begin(), request.exclude.end());
  // Applied to the stored and the requested exclusions together, so an inclusion wins over both.
  for (const std::string& id : request.include) std::erase(exclusions, id);
  const std::set<std::string> recorded = recorded_surface_paths(stamp);
  RefreshBasis basis(repository, now);

  for (const DetectedSurface& detected : present_surface_files(repository)) {
    const SurfaceRow& row = *detected.row;
    SurfacePlanEntry entry;
    entry.row = &row;
    entry.path = std::string(row.path);
    // A canonical surface is planned even when nothing stands there. Others need to be detected or
    // recorded; the recorded case keeps a deleted surface in the plan, so it can be reported as
    // removed.
    if (row.canonical == true) {
      struct stat st {};
      entry.present = true;
      entry.file_exists = ::lstat(surface_destination(repository, row.path).c_str(), &st) == 0;
    } else if (detected.present || recorded.contains(entry.path)) {
      entry.present = detected.present;
      entry.file_exists = detected.file_exists;
    } else {
      continue;
    }
    entry.excluded = std::find(exclusions.begin(), exclusions.end(), row.tool) != exclusions.end();
    entry.read = read_surface_custody(repository, row.path);
    const std::string state = block_state(entry.read, row.ownership, row.path, stamp, [&] { return basis.current(); });
    // A state missing from the table stops here with no lifecycle set. The entry stays in the
    // plan, so the refusal is still reported.
    if (!lookup_wiring_state(state)) {
      entry.action = "refused";
      entry.declared = false;
      entry.refused_reason = "this surface derived a lifecycle state (" + state +
                             ") this product does not declare \u2014 nothing is "
                             "planned on a guess";
      plan.entries.push_back(std::move(entry));
      continue;
    }
    entry.lifecycle = state;
    entry.action = choose_action(entry, state, request.refresh_only);
    // The block is current but the stamp has no digest for it. Adding the digest lets the stamp
    // catch up without writing the surface again.
    if (state == "wired" && entry.action == "already-wired" && recorded_surface_digest(stamp, row.path).empty()) {
      entry.unrecorded_current = true;
      if (const auto region = extract_block(*entry.read.text))
        plan.expected_digests.emplace_back(entry.path, normalized_text_digest(*region));
    }
    // A refusal writes nothing and needs no declared transition. Any other action, skips and
    // preserves included, must be declared from this state.
    if (entry.action != "refused" && !lifecycle_transition_for(state, entry.action)) {
      entry.refused_reason = "the planned act (" + entry.action +
                             ") is not a declared lifecycle transition from this "
                             "surface's state (" +
                             state + ") \u2014 nothing is written on an undeclared transition";
      entry.action = "refused";
      entry.declared = false;
      plan.entries.push_back(std::move(entry));
      continue;
    }
    if (entry.action == "refused") entry.refused_reason = surface_read_problem(entry.read, entry.path);
    if (entry.action == "preserve-damaged") {
      const WiringState* s = lookup_wiring_state("wired-ineligible");
      entry.preserved_reason =
          "left alone \u2014 " + std::string(s->meaning) + "; remedy: " + std::string(s->remedy_owner);
    }
    plan.entries.push_back(std::move(entry));
  }
  for (SurfacePlanEntry& entry : plan.entries)
    if (auto planned = plan_entry_target(plan, entry, repository, basis); !planned)
      return std::unexpected(planned.error());
  if (auto stamped = plan_stamp_target(plan, repository, stamp, request, now); !stamped)
    return std::unexpected(stamped.error());
  // A preview ends with the plan, so its verdicts are checked now. An applied run checks them
  // after its writes have been recorded.
  if (request.mode == "preview")
    if (auto closed = governed::check_governed_operation_verdicts(plan.ledger); !closed)
      return std::unexpected(closed.error());
  // Taken once all surfaces are planned, so that applying writes the very text the plan was tested
  // with.
  plan.block = basis.take_block();
  return plan;
}

// Plans and writes under one hold of the locks, so that cooperating writers cannot change the
// record between the two. Pass held when the caller already owns the locks; otherwise they are
// taken here and released on return.
std::expected<SurfaceRefresh, std::string> apply_surface_wiring(const fs::path& repository, const AdoptRequest& request,
                                                                const std::string& now, std::string_view output,
                                                                const RecordLocks* held, const WhileHeld& while_held) {
  // The whole request refused before anything is planned or written.
  const auto refused = [&](std::string_view code,
                           const std::string& reason) -> std::expected<SurfaceRefresh, std::string> {
    // A refusal is returned as a normal result with a closed ledger, so callers can report it like
    // any other outcome; the error channel is kept for operations that broke down.
    SurfaceRefresh out;
    out.ledger = governed::open_ledger(request.refresh_only ? "refresh" : "adopt",
                                       request.refresh_only ? "brain-correct.mjs" : "brain-adopt.mjs", "apply", output,
                                       json::object());
    out.ledger.request_refusals.push_back({{"code", code}, {"reason", reason}});
    if (auto closed = governed::check_governed_operation_verdicts(out.ledger); !closed)
      return std::unexpected(closed.error());
    out.outcome = governed::summarize_governed_write(out.ledger);
    return out;
  };
  SurfaceRefresh out;
  std::optional<RecordLocks> taken;
  // A request that already carries refusals writes nothing, so it takes no locks.
  if (!held && request.refusals.empty()) {
    auto locks = acquire_record_locks(repository, LockTiming{});
    if (!locks) return refused("write-in-progress", locks.error().sentence);
    taken = std::move(*locks);
    held = &*taken;
  }
  // Declared after the lock it is held under, so that it ends first. A run that stops with an
  // error once it began writing is not told done: it may have changed files and did not finish.
  struct Done {
    const std::function<std::optional<std::string>()>* done = nullptr;
    bool writing = false;
    bool finished = false;
    bool told = false;
    // Tells `done` now, for a run that went to its end: why it is still unfinished, or nothing.
    std::optional<std::string> tell() {
      // Set before the callback runs, so the destructor does not call it a second time.
      told = true;
      return done && *done ? (*done)() : std::nullopt;
    }
    // Covers early returns. A planning error comes before any write, so done is still called; an
    // error after the first write began leaves writing set and finished unset, and done is not
    // called.
    ~Done() {
      if (!told && done && *done && (finished || !writing)) (void)(*done)();
    }
  } done;
  if (request.refusals.empty()) {
    if (while_held.taken)
      if (const std::optional<std::string> refusal = while_held.taken()) return refused("journal-unwritable", *refusal);
    // Set after taken has succeeded, so a run refused by it does not call done. The pointer refers
    // to the caller's object, which outlives this call.
    done.done = &while_held.done;
  }
  // A lock held too long can be broken as stale by another writer; from then on nothing is written.
  const std::function<bool()> still_owned = [held] { return still_held(*held); };

  auto plan = plan_surface_refresh(repository, request, now, output);
  if (!plan) return std::unexpected(plan.error());
  for (const SurfacePlanEntry& e : plan->entries) {
    // These lists describe what was intended before the first write. What really happened is read
    // from the ledger and the entries afterwards.
    if (writes(e.action)) out.will_write.push_back(e.path);
    if (e.action == "skip-excluded") out.skipped.push_back(e.path);
    if (e.action == "preserve-yours" || e.action == "preserve-unrecorded") out.preserving.push_back(e.path);
  }
  out.stamp_writable = plan->stamp_writable;
  if (!request.refusals.empty()) {
    out.ledger = std::move(plan->ledger);
    out.outcome = governed::summarize_governed_write(out.ledger);
    return out;
  }

  std::vector<std::pair<std::string, std::string>> digests, origins;
  std::vector<std::string> to_write;
  // Taken from the ledger rows because they hold the final decision, including writes withdrawn
  // when the stamp could not be updated.
  for (const governed::LedgerRow& row : plan->ledger.rows)
    if (row.kind == "surface" && row.planned == "write") to_write.push_back(row.target);
  // The block is the one the plan was made against, rendered from the same ledger, stamp and instant.
  std::string block;
  if (!to_write.empty()) block = plan->block ? std::move(*plan->block) : current_block(repository, now);
  // The surfaces' folders are flushed together once every surface is written, before the stamp
  // records them.
  FolderFlushes flushes;
  // Set before the loop, since an error during the first write may already have left a changed
  // file behind.
  done.writing = !to_write.empty();
  for (const std::string& path : to_write) {
    auto entry = std::find_if(plan->entries.begin(), plan->entries.end(),
                              [&](const SurfacePlanEntry& e) { return e.path == path; });
    if (entry == plan->entries.end()) continue;
    GovernedWriteOptions options = surface_write_options(*entry);
    options.postcondition = [](std::string_view bytes) -> std::expected<std::optional<std::string>, std::string> {
      return surface_postcondition(bytes);
    };
    options.still_owned = still_owned;
    options.folder_flushes = &flushes;
    const GovernedWriteResult result =
        governed_write_file(repository, fs::path(path), surface_writer(*entry, block), options);
    // Each attempt is entered right after it is made, and the verdict read below comes from that
    // entry.
    if (auto recorded = governed::record_write_attempt(plan->ledger, path, result, result.postcondition); !recorded)
      return std::unexpected(recorded.error());
    const auto row = std::find_if(plan->ledger.rows.begin(), plan->ledger.rows.end(),
                                  [&](const governed::LedgerRow& r) { return r.target == path; });
    if (row != plan->ledger.rows.end() && row->verdict == "written") {
      // The digest is taken from the file as read back, not from the intended text, so the stamp
      // records what really stands on disk.
      const auto back = read_regular_file(repository, fs::path(path));
      if (back.state == RegularFileRead::State::read)
        if (const auto region = block_of_bytes(back.bytes)) digests.emplace_back(path, normalized_text_digest(*region));
    } else {
      entry->action = "refused";
      entry->refused_reason = row != plan->ledger.rows.end() ? row->reason : std::nullopt;
    }
  }
  // Must come before the stamp write: a stamp that reached the disk ahead of its surfaces could,
  // after a crash, record blocks that are not there.
  flushes.flush();
  // Adds the digests of current but unrecorded blocks, which were not written and so were not read
  // back above.
  for (const SurfacePlanEntry& e : plan->entries)
    if (e.unrecorded_current && e.action == "already-wired")
      if (const auto region = extract_block(*e.read.text))
        digests.emplace_back(e.path, normalized_text_digest(*region));
  // Looks at dedicated surfaces whether or not this run wrote them. Each is checked for
  // containment again and read afresh, because the text held by its entry dates from before the
  // writes.
  for (const SurfacePlanEntry& e : plan->entries) {
    if (e.row->ownership != "dedicated" || e.action == "refused") continue;
    if (check_contained_write(surface_destination(repository, e.path), repository)) continue;
    const auto bytes = read_regular_file(repository, fs::path(e.path));
    if (bytes.state != RegularFileRead::State::read) continue;
    if (outside_region_is_ours(text::lossy_utf8(bytes.bytes), e.row->format))
      origins.emplace_back(e.path, std::string(k_surface_origin_written));
  }

  // False when the stamp is absent or already holds everything, and the digests gathered above are
  // then not stored.
  const bool stamp_planned = std::any_of(plan->ledger.rows.begin(), plan->ledger.rows.end(),
                                         [](const auto& r) { return r.target == k_stamp && r.planned == "write"; });
  if (stamp_planned) {
    done.writing = true;
    // Read again so that the merge starts from the stamp as it stands now rather than from the
    // copy used for planning.
    const std::optional<JsValue> fresh = read_install_stamp(repository);
    const JsValue* stamp = fresh ? &*fresh : nullptr;
    StampPatch patch = plan->consent_patch;
    if (!digests.empty()) patch.push_back({"surfaces", merge_stamp_object(stamp, "surfaces", digests)});
    if (!origins.empty()) patch.push_back({"surfaceOrigins", merge_stamp_object(stamp, "surfaceOrigins", origins)});
    const StampTransaction t = write_stamp_fields(repository, patch, "consent", {.still_owned = still_owned});
    std::optional<GovernedWriteResult> result;
    std::optional<governed::FieldChanges> changes;
    // The plan saw a stamp, so its absence now is recorded as a refused write instead of being
    // passed over.
    if (t.absent || !t.result) {
      result = governed_write_result({std::string(k_stamp), "shared", "shared-customer-file"}, "write-refused",
                                     {.detail = "the record vanished between the plan and the write"});
    } else {
      result = t.result->result;
      changes = governed::FieldChanges{t.report.populated, t.report.refreshed, t.report.preserved, t.report.removed};
    }
    if (auto recorded = governed::record_write_attempt(plan->ledger, k_stamp, result, std::nullopt, changes); !recorded)
      return std::unexpected(recorded.error());
  }
  // Checked after the surface and stamp attempts have been recorded, so that the summary is drawn
  // from a closed ledger.
  if (auto closed = governed::check_governed_operation_verdicts(plan->ledger); !closed)
    return std::unexpected(closed.error());
  out.outcome = governed::summarize_governed_write(plan->ledger);
  out.ledger = std::move(plan->ledger);
  for (const SurfacePlanEntry& e : plan->entries) {
    if (e.action == "preserve-yours") out.preserved.push_back(e.path);
    if (e.action == "preserve-unrecorded") out.unrecorded.push_back(e.path);
  }
  out.entries = std::move(plan->entries);
  // The callback runs here, while the locks are still held, so its answer can still be part of the
  // result.
  done.finished = true;
  out.unfinished = done.tell();
  return out;
}

// Entry point for a caller that already holds the locks. The request names no tools, so the
// exclusions stored in the stamp decide what is skipped.
std::expected<SurfaceRefresh, std::string> refresh_surfaces(const fs::path& repository, std::string_view instant,
                                                            bool refresh_only, const RecordLocks& held) {
  // Both locks are required. Handing them on makes the wiring step use them instead of trying to
  // take its own.
  if (!held.temp.held() || !held.repository.held())
    return std::unexpected(std::string("surface-refresh: the brain lock is not held, so no surface may be written"));
  AdoptRequest request;
  request.refresh_only = refresh_only;
  return apply_surface_wiring(repository, request, std::string(instant), "human", &held);
}

}  // namespace morvik::engine
