/*
 * Decides whether a folder is a brain and reports the state of each required document in it. One
 * fixed table drives everything: its order sets the order of the results, and each result points
 * back into it. A state is settled by the folder listing first, then by a ledger already read, and
 * last by reading the file from disk. The resulting entry can then be turned into prose for a
 * person.
 */
#include "engine/core/checks/required_documents.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// 64 * 1,048,576 = 67,108,864 bytes, applied both to files read from disk and to a ledger already
// in memory.
constexpr std::uint64_t k_read_limit = std::uint64_t{64} << 20;

// Whether the file can be read whole; its bytes are only passed through, never held.
bool readable_whole(const fs::path& file) { return morvik::fs::read_through(file, k_read_limit).has_value(); }

}  // namespace

// Keep the ledger first: `is_brain_folder` takes the front entry to be the costly one. Results
// hold pointers to these rows, which stay valid because the table lives as long as the program.
const std::array<RequiredDocument, 6> k_required_documents{{
    {"DECISIONS-LEDGER.md", "the governed record", "blocking"},
    {"00_NAVIGATION.md", "the entry point every agent projection names", "blocking"},
    {"PROJECT-BRAIN.md", "the charter the boot sequence names", "blocking"},
    {"CURRENT-REALITY.md", "the witness projection", "reported"},
    {"EXECUTION-QUEUE.md", "the intent projection", "reported"},
    {"CHANGELOG-DELTA.md", "the history projection the adapter block instructs agents to write", "reported"},
}};

bool is_brain_folder(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  // A bare relative name such as "brain" has an empty parent, and "/" is its own parent; neither
  // has a folder above it to look in for a stamp.
  if (!parent.empty() && parent != folder && readable_whole(install_stamp_path(parent))) return true;
  // The ledger, first of the six and by far the largest, is read through last: any one readable
  // document decides, and in most brains the navigation document beside it already does.
  const auto readable = [&](const RequiredDocument& d) { return readable_whole(folder / d.name); };
  return std::any_of(k_required_documents.begin() + 1, k_required_documents.end(), readable) ||
         readable(k_required_documents.front());
}

std::array<RequiredPresence, 6> required_documents_presence(const fs::path& brain_folder) {
  std::vector<std::string> listing;
  std::error_code ec;
  fs::directory_iterator it(brain_folder, ec);
  // When the folder cannot be opened, the letter-case test is skipped and each document is judged
  // by reading alone.
  const bool listed = !ec;
  for (; listed && it != fs::directory_iterator(); it.increment(ec)) {
    // An error part way keeps the names gathered so far. A document not among them is still tried
    // below, so "absent" never rests on the listing alone.
    if (ec) break;
    listing.push_back(it->path().filename().string());
  }
  std::array<RequiredPresence, 6> out;
  const ledger::SharedLedgers ledgers;
  for (std::size_t i = 0; i < k_required_documents.size(); ++i) {
    const RequiredDocument& doc = k_required_documents[i];
    RequiredPresence& entry = out[i];
    entry.document = &doc;
    // This must come before any read, since a case-insensitive volume would open
    // "Changelog-Delta.md" as "CHANGELOG-DELTA.md" and call it present. An exact match wins even
    // if a variant lies beside it.
    if (listed && std::find(listing.begin(), listing.end(), doc.name) == listing.end()) {
      const std::string lower = text::to_lower(doc.name);
      const auto other = std::find_if(listing.begin(), listing.end(),
                                      [&](const std::string& name) { return text::to_lower(name) == lower; });
      if (other != listing.end()) {
        entry.state = "misnamed";
        entry.actual_name = *other;
        continue;
      }
    }
    // The ledger the request reads is judged by its reading: read whole, within the limit or not.
    if (const auto ledger = ledgers.reading_of(brain_folder / doc.name)) {
      const bool fits = ledger->content().size() <= k_read_limit;
      entry.state = fits ? "present" : "unreadable";
      // No system call failed here, so there is no error number to name.
      if (!fits) entry.error_code = "unknown";
      continue;
    }
    const auto read = morvik::fs::read_through(brain_folder / doc.name, k_read_limit);
    if (read) {
      entry.state = "present";
      continue;
    }
    using Kind = morvik::fs::ReadError::Kind;
    const int code = read.error().error.value();
    if (read.error().kind == Kind::missing) {
      // The kind of error picks the state, the number only its label: ENOTDIR means a part of the
      // path is not a folder.
      entry.error_code = code == ENOTDIR ? "ENOTDIR" : "ENOENT";
      entry.state = "absent";
    } else {
      entry.error_code = code == EACCES ? "EACCES" : code == EISDIR ? "EISDIR" : "unknown";
      entry.state = "unreadable";
    }
  }
  return out;
}

// `entry.document` must be set, as every branch reads it. The text does not open with the file's
// name, so the caller supplies that.
std::string required_file_state_sentence(const RequiredPresence& entry) {
  if (entry.state == "absent")
    return fill_in(
        "missing \u2014 it is {}. Nothing here recreated it: a check that quietly restored it would hide that it was "
        "gone. Restore it from version control, or re-run the scaffolder from your copy of the kit, which creates only "
        "what is missing and reports what it created.",
        entry.document->role);
  if (entry.state == "misnamed")
    return fill_in(
        "is declared as \"{}\" and this folder carries \"{}\" instead \u2014 the two differ only by letter case. "
        "Morvik "
        "compares an enrolled name against the folder listing byte for byte, so this is reported the same way on every "
        "filesystem: a case-insensitive volume opens it and a case-sensitive one does not, and a repository that is "
        "green on one and red on the other is worse than either. Rename it back to \"{}\" \u2014 nothing here renamed "
        "it for you, because a check that quietly renamed a customer's file would be a write performed by a read-only "
        "command.",
        entry.document->name,
        entry.actual_name ? neutral(*entry.actual_name, 80) : std::string("(a name differing only by case)"),
        entry.document->name);
  // Every state other than the two above ends here, so a "present" entry should not be passed in.
  return fill_in(
      "present and could not be read ({}) \u2014 it is {}. Nothing about it was checked, so this result does not "
      "cover it. Re-running the scaffolder will NOT fix this: it reports the file as already present. Restore read "
      "access, or replace it from version control.",
      entry.error_code.value_or("unknown"), entry.document->role);
}

}  // namespace morvik::engine
