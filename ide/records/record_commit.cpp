/*
 * Works out which changed files in a checkout belong to a record the engine has just written, and
 * commits those alone. A caller takes a snapshot of the changed paths, runs the capture, then
 * hands both to `commit_written_record`, which compares the checkout with the snapshot and passes
 * the record's files on to be committed. The snapshot has to come before the capture, or the
 * record's own files would look like someone else's changes. When a commit can't be made, the
 * record stays written and the outcome carries a sentence saying why.
 */
#include "ide/records/record_commit.hpp"

#include <algorithm>

#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/git/proof_run.hpp"
#include "ide/git/repository_commits.hpp"
#include "ide/records/decisions_elsewhere.hpp"
#include "ide/records/kit_identity.hpp"

namespace morvik::ide {
namespace {

// Counted in characters, not bytes, and only over the decision's words: "Record D-001: " comes on
// top.
constexpr std::size_t k_subject_length = 60;

std::string forward_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Paths that may belong to a record although they lie outside `.ai/`. They are compared as plain
// strings with the paths git reports, which use forward slashes, hence the conversion. A path
// listed twice does no harm, since the list is only searched.
std::vector<std::string> engine_files(const std::filesystem::path& repository, const CaptureResult& result) {
  std::vector<std::string> files;
  if (result.file) files.push_back(forward_slashes(*result.file));
  for (const auto& f : result.refreshed) files.push_back(forward_slashes(f));
  for (const auto& f : result.wired) files.push_back(forward_slashes(f));
  files.emplace_back("tools/brain/brain-kit.json");
  if (auto engines = find_repository_engines(repository)) {
    // Trailing slashes go first: "kit/" would otherwise give "kit//brain-kit.json", which equals
    // no path from git.
    std::string folder = forward_slashes(*engines);
    while (folder.ends_with('/')) folder.pop_back();
    files.push_back(folder + "/brain-kit.json");
  }
  return files;
}

// The first `count` characters of `text` (Unicode scalar values), and whether that is all of it.
std::pair<std::string, bool> first_characters(std::string_view text, std::size_t count) {
  // Moves by whole decoded characters, so the cut never falls inside a multi-byte one. `at` counts
  // bytes and `taken` characters.
  std::size_t at = 0, taken = 0;
  while (at < text.size() && taken < count) {
    at += text::decode_utf8_at(text, at).length;
    ++taken;
  }
  return {std::string(text.substr(0, at)), at == text.size()};
}

}  // namespace

const json::Record<Refusal>& json_codec(json::Tag<Refusal>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const auto codec = json::record<Refusal>("Refusal")
                                .field("code", &Refusal::code, json::defaulted)
                                .field("reason", &Refusal::reason, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

const json::Record<CaptureResult>& json_codec(json::Tag<CaptureResult>) {
  static const auto codec = json::record<CaptureResult>("CaptureResult")
                                .field("recorded", &CaptureResult::recorded, json::defaulted)
                                .field("id", &CaptureResult::id, json::defaulted)
                                .field("status", &CaptureResult::status, json::defaulted)
                                .field("file", &CaptureResult::file, json::defaulted)
                                .field("refreshed", &CaptureResult::refreshed, json::defaulted)
                                .field("wired", &CaptureResult::wired, json::defaulted)
                                .field("carried", &CaptureResult::carried, json::defaulted)
                                .field("refusal", &CaptureResult::refusal, json::defaulted)
                                .field("detail", &CaptureResult::detail, json::defaulted)
                                .array_form()
                                .last_wins();
  return codec;
}

// Tells whether a file changed by its size and modification time, without reading it. A missing
// file gives none, and two nones compare equal, so a file deleted before the capture and still
// missing after it counts as untouched.
std::optional<Fingerprint> file_fingerprint(const std::filesystem::path& repository, const std::string& path) {
  const auto file = repository / path;
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  Fingerprint print;
  if (std::filesystem::is_regular_file(status)) {
    print.size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
  }
  const auto modified = std::filesystem::last_write_time(file, ec);
  if (!ec) print.modified = modified;
  return print;
}

// None means git could not list the changes; an empty snapshot means a checkout with no changes.
// Keep them apart, because `commit_written_record` refuses on the first and goes on with the
// second.
std::optional<CheckoutSnapshot> take_checkout_snapshot(const std::filesystem::path& repository) {
  auto changed = git_changed_paths(repository);
  if (!changed) return std::nullopt;
  CheckoutSnapshot snapshot;
  for (const std::string& path : *changed) snapshot[path] = file_fingerprint(repository, path);
  return snapshot;
}

WrittenRecord commit_written_record(const std::filesystem::path& repository,
                                    const std::optional<CheckoutSnapshot>& snapshot, const CaptureResult& result,
                                    const std::string& id, const std::string& now, const std::string& name) {
  if (!snapshot)
    return {{},
            {},
            std::unexpected(
                std::string("This folder is not a git repository, so the record is written but there is nothing to "
                            "commit it to."))};
  auto changed = git_changed_paths(repository);
  if (!changed)
    return {{}, {}, std::unexpected("The record is written, but git could not say what changed: " + changed.error())};
  const std::vector<std::string> engines = engine_files(repository, result);
  WrittenRecord record;
  for (const std::string& path : *changed) {
    // Changes elsewhere, such as an edited source file, are passed over here: they neither enter
    // the commit nor block it.
    const bool candidate = path.starts_with(".ai/") || std::find(engines.begin(), engines.end(), path) != engines.end();
    if (!candidate) continue;
    // Already changed before the capture and the same now, so the capture didn't touch it and it
    // isn't part of the record.
    if (auto before = snapshot->find(path);
        before != snapshot->end() && before->second == file_fingerprint(repository, path))
      continue;
    record.written.push_back(path);
  }
  if (record.written.empty()) {
    record.outcome = std::unexpected(std::string("The record is written, but git sees no change to commit."));
    return record;
  }
  // A path that is both in the snapshot and in `written` was changed before the capture and again
  // by it. If the ledger was changed at 500 bytes and is now 620, it holds someone's edit and the
  // record together.
  for (const std::string& path : record.written)
    if (snapshot->contains(path)) record.theirs.push_back(path);
  // One such file holds back the whole record, even when its other files are the record's alone,
  // so a record is never committed in part.
  if (!record.theirs.empty()) {
    std::string files;
    for (const std::string& path : record.theirs) files += (files.empty() ? "" : ", ") + path;
    record.outcome = std::unexpected(
        files +
        " already had uncommitted changes that are not the record's, so committing the record would carry them too. "
        "The record is written in the checkout, uncommitted, and nothing else was touched.");
    return record;
  }
  record.outcome = commit_decision_record(repository, record.written, id, now, name);
  return record;
}

std::string record_commit_message(const std::string& id, const std::string& now, const std::string& name) {
  std::string_view line = now;
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string subject = first_characters(line, k_subject_length).first;
  // Measured against the whole text, so the ellipsis also marks further lines: "Use tabs.\nWidth
  // 4." keeps 9 of 18 bytes and becomes "Use tabs.…".
  const bool cut = subject.size() < now.size();
  return "Record " + id + ": " + subject + (cut ? "\u2026" : "") + "\n\nRecorded by " + name +
         " through this repository's capture act, from the Morvik IDE.\nThis commit carries only the files the "
         "capture act wrote.";
}

CommitOutcome commit_decision_record(const std::filesystem::path& repository, const std::vector<std::string>& files,
                                     const std::string& id, const std::string& now, const std::string& name) {
  // These checks come before anything is committed, so each refusal leaves the written files as
  // they are for a later attempt.
  if (auto proof = proof_run_in_flight(repository))
    return std::unexpected("The record is written and left uncommitted. " + *proof);
  if (auto operation = git_operation_in_progress(repository))
    return std::unexpected(*operation +
                           " is under way in this checkout, so the record is written and left uncommitted until it "
                           "finishes.");
  // An empty name means a detached HEAD: a commit made there belongs to no branch and is easily
  // lost at the next checkout.
  if (current_branch(repository).empty())
    return std::unexpected(
        std::string("This checkout is not on a branch, where a commit could be lost, so the record is written and left "
                    "uncommitted."));
  auto committed = commit_files(repository, files, record_commit_message(id, now, name));
  if (!committed) return std::unexpected("The record is written, but git did not commit it: " + committed.error());
  return committed;
}

}  // namespace morvik::ide
