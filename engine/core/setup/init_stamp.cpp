/*
 * Writes the install stamp or, in a dry run, predicts that write, and returns one row describing
 * the outcome. Control runs through path checks, folder creation, digest comparison, patch
 * building and a governed merge; a failed path or folder step returns early with a row that
 * carries no details. The digest comparison decides whether the version goes into the patch. The
 * merge callback leaves its report in a local slot, so details are attached to the row only after
 * the merge has run.
 */
#include "engine/core/setup/init_stamp.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/kit_planting.hpp"
#include "engine/core/writes/governed_operation.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;

namespace {

// Relative to the target repository. The same text is the lookup key for the embedded kit file, so
// it has to name the entry in both places.
constexpr std::string_view k_stamp_target = "tools/brain/brain-kit.json";

std::string_view mkdir_message(std::string_view code) {
  if (code == "EPERM") return "operation not permitted";
  if (code == "EROFS") return "read-only file system";
  if (code == "ENOTDIR") return "not a directory";
  if (code == "EEXIST") return "file already exists";
  if (code == "ENOENT") return "no such file or directory";
  if (code == "EACCES") return "permission denied";
  if (code == "EISDIR") return "illegal operation on a directory";
  if (code == "ENOSPC") return "no space left on device";
  return "unknown error";
}

// Builds the row for a stop before any write: `attempted` is false and `stamp` is empty, so a
// reader of the row must allow for missing details.
WriteRow stopped_stamp(std::string status, std::string refusal) {
  return WriteRow{.target = std::string(k_stamp_target),
                  .custody = "governed-authority",
                  .write_class = "whole-file-governed-authority",
                  .refusal = std::move(refusal),
                  .stamp = std::nullopt,
                  .attempted = false,
                  .status = std::move(status)};
}

}  // namespace

StampCombiner stamp_files_replacer(const JsValue& measured) {
  // The closure holds its own copy of the measured map, so it stays valid after the argument is
  // gone.
  return [measured](std::string_view field, const JsValue* existing) -> std::optional<JsValue> {
    if (field != "files") return std::nullopt;
    // An absent value, or one that is not an object, counts as an empty map. Names already
    // recorded stay unless a pair below overwrites them.
    JsObject files = existing && existing->object() ? *existing->object() : JsObject{};
    if (const JsObject* pairs = measured.object()) {
      for (const JsEntry& entry : pairs->entries()) {
        const std::string* digest = entry.value.string();
        // A pair that differs from the shipped one is skipped and the earlier record survives:
        // recorded d1, measured d2, shipped d3 leaves d1.
        if (digest && shipped_digest(entry.key) == std::string_view(*digest))
          js_object_insert(files, entry.key, *digest);
      }
    }
    return JsValue(std::move(files));
  };
}

WriteRow write_init_stamp(const stdfs::path& target, const std::string& now, bool dry_run,
                          const std::vector<std::string>& created_tools, bool stamp_planted) {
  const stdfs::path tools = target / "tools" / "brain";
  std::error_code ec;
  const stdfs::path root = stdfs::weakly_canonical(target, ec);
  // This check and the link check come before any folder is made, so a refused path leaves nothing
  // created.
  if (const auto ancestor = canonical_existing_ancestor(tools); ancestor && !ec && leads_outside_root(root, *ancestor))
    return stopped_stamp("refused",
                         "the version stamp could not be written — a link on the path resolves outside the "
                         "target repository (" +
                             ancestor->string() + ")");
  if (is_link_or_hard_link(tools / "brain-kit.json"))
    return stopped_stamp("refused",
                         "the version stamp could not be written — the destination is a symbolic link or hard link (it "
                         "could modify a file outside your repository)");
  std::optional<std::string> folder_code;
  if (dry_run) {
    // A dry run only plans the folders; a string in the result is an error code, reported below
    // just like one from `make_directories`.
    auto plan = plan_missing_directories(tools);
    if (const std::string* code = std::get_if<std::string>(&plan)) folder_code = *code;
  } else {
    folder_code = make_directories(target, "tools/brain");
  }
  // Code, wording and path are joined as in "EACCES: permission denied, mkdir '/r/tools/brain'".
  // The path is the full folder, whichever level failed.
  if (folder_code)
    return stopped_stamp("failed",
                         "the version stamp could not be written because Morvik itself failed here. This is a fault in "
                         "Morvik, not in your repository (" +
                             *folder_code + ": " + std::string(mkdir_message(*folder_code)) + ", mkdir '" +
                             tools.string() + "').");

  const auto would_create = [&](std::string_view name) {
    return std::ranges::find(created_tools, name) != created_tools.end();
  };
  std::optional<JsValue> record;
  if (dry_run && would_create("brain-kit.json")) {
    // The planted stamp is not on disk in a dry run, so its content comes from the embedded kit,
    // which must carry this entry.
    std::string_view text = find_kit_file(k_stamp_target)->contents;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    record = js_parse(text);
    if (record && record->is_null()) record.reset();
  } else {
    record = read_install_record(target);
  }
  const std::vector<std::string> owned = customer_owned_paths(record);

  // The files on disk, each read and digested once for both the version decision and the files map.
  std::vector<KitFileRecord> entries = sorted_folder_entries(tools);
  const auto digest_on_disk = [&](const std::string& name) -> std::optional<std::string> {
    // The binary search needs `entries` in plain string order, so lookups must finish before the
    // list is extended and re-sorted below.
    const auto at = std::ranges::lower_bound(entries, name, {}, &KitFileRecord::name);
    if (at != entries.end() && at->name == name) return at->digest;
    return file_text_digest(tools / name);  // a name the listing passes by, such as a link
  };

  StampDetails details;
  bool counted = false;
  for (const KitFileDigest& row : kit_file_digests()) {
    const std::string name(row.name);
    // An empty optional never equals a digest, so a file without one does not count as this kit's.
    if ((dry_run && would_create(name)) || digest_on_disk(name) == std::optional<std::string>(row.digest)) {
      counted = true;
    } else if (std::ranges::find(owned, name) == owned.end()) {
      // A customer-owned file that differs is neither counted nor missing, so it does not hold the
      // version back.
      details.missing.push_back(name);
    }
  }
  // `counted` covers the case where all rows are customer-owned and differ: nothing is missing
  // then, yet nothing on disk proves this kit either.
  details.advance = counted && details.missing.empty();
  const JsValue* recorded = record && record->object() ? record->object()->find("version") : nullptr;
  const std::string recorded_version = recorded && recorded->string() ? std::string(js_trim(*recorded->string())) : "";
  // Only a recorded version can be held. With one file missing, a recorded "1.0" is held, while a
  // blank one trims to empty and the kit's version is written.
  details.held = !details.advance && !recorded_version.empty();

  // The files map: what is on disk, with what a dry run would plant.
  if (dry_run) {
    for (const KitFileDigest& row : kit_file_digests()) {
      const bool listed = std::ranges::any_of(entries, [&](const KitFileRecord& r) { return r.name == row.name; });
      // A file already on disk keeps its measured digest; only names not listed yet take the
      // shipped one.
      if (!listed && would_create(row.name)) entries.push_back({std::string(row.name), std::string(row.digest)});
    }
  }
  std::ranges::stable_sort(
      entries, [](const KitFileRecord& a, const KitFileRecord& b) { return js_string_cmp(a.name, b.name) < 0; });
  JsObject files;
  // Names and digests are moved out, so `entries` must not be read after this loop.
  for (KitFileRecord& entry : entries) js_object_insert(files, std::move(entry.name), JsValue(std::move(entry.digest)));

  const KitIdentity& kit = kit_identity();
  StampPatch patch;
  // Leaving the field out of the patch is what keeps the recorded version.
  if (!details.held) patch.push_back({"version", JsValue(kit.version)});
  patch.push_back({"source", JsValue(kit.source)});
  patch.push_back({"repo", JsValue(kit.repo)});
  patch.push_back({"installedAt", JsValue(now)});
  JsValue measured(std::move(files));
  patch.push_back({"files", measured});

  std::optional<StampReport> slot;
  const StampCombiner combiner = stamp_files_replacer(measured);
  const AuthorityMerge merge = [&](const JsValue& base) -> std::expected<JsValue, std::string> {
    // A successful merge replaces the slot; a failed one returns its error and leaves the slot as
    // it was.
    StampReport report;
    auto merged = merge_stamp_for_operation(base, patch, "reinit", combiner, report);
    if (!merged) return std::unexpected(merged.error());
    slot = std::move(report);
    return merged;
  };
  // Removals are judged against the same patch and "reinit" mode as the merge, so the two must
  // change together.
  const RemovalAuthority removal = [&](const std::vector<std::string>& path) {
    return stamp_removal_authority(path, patch, "reinit").authorised;
  };
  const auto with_details = [&](WriteRow row) {
    if (slot) {
      details.populated = slot->populated;
      details.refreshed = slot->refreshed;
      details.preserved = slot->preserved;
    }
    // `details` is moved away here, so this helper can serve only one return.
    row.stamp = std::move(details);
    return row;
  };
  // A dry run of a stamp that is not there yet, in a folder that may not be either: the write would
  // merge into an empty object.
  struct stat st {};
  if (dry_run && ::lstat((tools / "brain-kit.json").c_str(), &st) != 0) {
    (void)merge(JsValue(JsObject{}));
    return with_details(WriteRow{.target = std::string(k_stamp_target),
                                 .custody = "governed-authority",
                                 .write_class = "whole-file-governed-authority",
                                 .attempted = true,
                                 .status = "pending"});
  }
  const AuthorityWrite write = write_governed_authority(
      target, stdfs::path(k_stamp_target), merge, removal,
      AuthorityWriteOptions{.custody = "governed-authority", .dry_run = dry_run, .still_owned = {}});
  const governed::WriteEffect effect = governed::governed_write_file_report(write.result, std::string(k_stamp_target));

  WriteRow row{.target = std::string(k_stamp_target),
               .custody = "governed-authority",
               .write_class = "whole-file-governed-authority",
               .refusal = std::nullopt,
               .stamp = std::nullopt,
               .attempted = effect.attempted,
               .status = effect.outcome};
  // A planned dry run carries no refusal; other results pass on whatever the effect holds.
  if (dry_run && write.result.state == "planned") {
    row.status = "pending";
  } else {
    row.refusal = effect.refusal;
  }
  // A stamp that planting has just created is also present before this write; `stamp_planted`
  // keeps it from being reported as an update.
  row.updated = !stamp_planted && write.result.before.present;
  return with_details(std::move(row));
}

}  // namespace morvik::engine
