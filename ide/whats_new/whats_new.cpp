/*
 * Loads the release records afresh on every call and filters them; nothing is cached in between.
 * `whats_new_since` reads the marks file that `whats_new_seen` writes, and both narrow the records
 * with `is_listed` and `up_to`, so what the one can show the other can mark. Search and evidence
 * go by the records alone and leave the marks untouched. The commands at the end take the folders
 * and the running version from the context's state and hand them to these functions.
 */
#include "ide/whats_new/whats_new.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/files/file_view.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

namespace {

// What `whats-new.json` holds; each key counts on its own, a missing or mistyped one as absent.
struct Seen {
  // Counts only while `ids` is absent; `whats_new_since` asks for the list first.
  std::optional<std::string> version;
  // Absent and empty differ: absent falls back to `version`, empty means that no record has been
  // seen.
  std::optional<std::vector<std::string>> ids;
};

// The marks, none for a missing file, or why the file cannot be read.
std::expected<Seen, std::string> read_seen_checked(const stdfs::path& file) {
  Seen seen;
  const auto text = morvik::fs::read_state_file(file, morvik::fs::k_state_file_limit);
  if (!text) {
    // A missing file is the ordinary state before the first marking. Any other failure goes back
    // as a reason, which `whats_new_seen` needs to set the file aside.
    if (text.error().kind == morvik::fs::ReadError::Kind::missing) return seen;
    return std::unexpected(text.error().reason);
  }
  // Of a key given twice, the later value counts.
  const auto document = json::parse(*text, json::Keys::last_wins);
  if (!document) return std::unexpected(document.error());
  if (!document->root().is_object()) return std::unexpected(std::string("not an object"));
  if (const auto* version = document->root().find("seen"); version && version->is_string())
    seen.version = std::string(version->string());
  if (const auto* ids = document->root().find("ids"); ids && ids->is_array()) {
    // Created before the elements are looked at, so an array without a single string, such as
    // `[5]`, still counts as a present, empty list.
    auto& list = seen.ids.emplace();
    for (const auto& id : ids->elements())
      if (id.is_string()) list.emplace_back(id.string());
  }
  return seen;
}

// For reading, a broken marks file counts like one never written: the person gets the running
// release's changes instead of an error.
Seen read_seen(const stdfs::path& file) { return read_seen_checked(file).value_or(Seen{}); }

// Dereferences `shipped` without a check, so both callers test `is_listed` first and rely on
// short-circuiting.
bool up_to(const ReleaseRecord& r, const VersionKey& running) { return version_key(r.shipped->version) <= running; }

// The runs of letters and digits of a text.
template <class F>
void each_word(std::string_view text, F&& take) {
  // Classes whole code points, not bytes, so a letter of several UTF-8 bytes stays inside its
  // word.
  const std::u32string chars = text::utf8_to_utf32(text);
  std::u32string word;
  const auto flush = [&] {
    // Separators in a row come here with nothing collected; without this test ", " would give an
    // empty word.
    if (word.empty()) return;
    std::string out;
    for (char32_t c : word) text::append_utf8(out, c);
    take(std::move(out));
    word.clear();
  };
  for (char32_t c : chars) {
    if (text::is_alphanumeric(c)) {
      word.push_back(c);
    } else {
      flush();
    }
  }
  // A word that ends the text has no separator behind it to hand it over.
  flush();
}

// `wanted` is one word from `query_words`. Words are compared whole, so "mod" does not find a
// title with "mode".
bool holds_word(const ReleaseRecord& r, const std::string& wanted) {
  bool found = false;
  const auto look = [&](std::string_view text) {
    each_word(text, [&](std::string word) { found = found || text::ascii_lower(word) == wanted; });
  };
  look(r.title);
  for (const auto& t : r.for_whom) look(t);
  for (const auto& t : r.limits) look(t);
  return found;
}

std::optional<std::string_view> media_type(std::string_view file) {
  const auto name = stdfs::path(file).filename().string();
  const auto dot = name.rfind('.');
  // A dot in first place makes a hidden file's name, not an extension: `.png` has no type.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string extension = name.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> k_types[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"mp4", "video/mp4"},  {"webm", "video/webm"},
  };
  // The match is exact, so `PNG` finds nothing. The view returned points into the static table and
  // outlives the call.
  for (const auto& [ext, type] : k_types)
    if (ext == extension) return type;
  return std::nullopt;
}

}  // namespace

std::vector<ReleaseRecord> whats_new_since(const stdfs::path& changes, const stdfs::path& data_folder,
                                           std::string_view running) {
  auto records = load_release_records(changes);
  const Seen seen = read_seen(data_folder / k_whats_new_file_name);
  const VersionKey now = version_key(running);
  std::vector<ReleaseRecord> kept;
  for (auto& r : records) {
    if (!is_listed(r) || !up_to(r, now)) continue;
    const VersionKey v = version_key(r.shipped->version);
    bool keep = false;
    // The list of ids beats the version: a record added later to a release already seen still
    // shows up, as its id is not in the list.
    if (seen.ids) {
      keep = seen.ids->empty() || std::ranges::find(*seen.ids, r.id) == seen.ids->end();
    } else if (seen.version) {
      const VersionKey s = version_key(*seen.version);
      // A version alone cannot tell which records of that release were seen, so the running
      // release is shown again. With 1.2.0 running, a mark of 1.2.0 keeps the 1.2.0 records; a
      // mark of 1.1.0 drops those of 1.1.0 and keeps those of 1.2.0.
      keep = v > s || (v == s && s == now);
    } else {
      keep = v == now;
    }
    if (keep) kept.push_back(std::move(r));
  }
  // Stable, so records that `release_order` holds equal keep the order they were loaded in.
  std::ranges::stable_sort(kept, release_order);
  return kept;
}

std::expected<void, std::string> whats_new_seen(const stdfs::path& changes, const stdfs::path& data_folder,
                                                std::string_view running) {
  const VersionKey now = version_key(running);
  json::Writer w;
  w.begin_object();
  w.key("seen");
  w.string(running);
  w.key("ids");
  w.begin_array();
  // The list is built anew from the records and not merged with the old marks, so the id of a
  // record that is gone drops out.
  for (const auto& r : load_release_records(changes))
    if (is_listed(r) && up_to(r, now)) w.string(r.id);
  w.end_array();
  w.end_object();
  const stdfs::path file = data_folder / k_whats_new_file_name;
  // Must come before the write, which replaces the file: an unreadable one would be lost. If it
  // cannot be moved, the function ends here with the old file in place.
  if (auto aside = morvik::fs::set_aside_unread(file, read_seen_checked(file), "what's new"); !aside)
    return std::unexpected(std::move(aside.error()));
  auto written = morvik::fs::write_file_atomic(file, w.take(), k_whats_new_write_options);
  if (!written) return std::unexpected(text::os_error_text(written.error().error));
  return {};
}

std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  each_word(query, [&](std::string word) { words.push_back(text::to_lower(word)); });
  return words;
}

std::vector<ReleaseRecord> whats_new_search(const stdfs::path& changes, std::string_view query) {
  const auto words = query_words(query);
  std::vector<ReleaseRecord> found;
  for (auto& r : load_release_records(changes)) {
    // Each word may be found in another field: "dark owls" fits a title with "Dark" and a `for`
    // with "night owls". With no words `all_of` is true, so every listed record comes back.
    // `up_to` is left out on purpose of the rule that later releases are found too.
    if (is_listed(r) && std::ranges::all_of(words, [&](const std::string& w) { return holds_word(r, w); }))
      found.push_back(std::move(r));
  }
  return found;
}

std::expected<std::string, std::string> whats_new_evidence(const stdfs::path& changes, std::string_view id,
                                                           std::string_view file) {
  const auto records = load_release_records(changes);
  const auto record = std::ranges::find(records, id, &ReleaseRecord::id);
  // The end test must stand before the dereference. The file has to equal a name the record itself
  // carries as verified, so no other name reaches `read_file`. `is_listed` is not asked, so a
  // record that never shipped serves its evidence too.
  const bool carried = record != records.end() && std::ranges::any_of(record->evidence, [&](const ReleaseEvidence& e) {
                         return e.verified && e.file == file;
                       });
  if (!carried) return std::unexpected(std::string("That change carries no such evidence."));
  // Read before the type is looked up: a file that is gone answers with the read error, even if
  // its extension would be refused as well.
  auto bytes = morvik::fs::read_file(changes / file, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(bytes.error().reason);
  const auto type = media_type(file);
  if (!type) return std::unexpected(std::string("That evidence is not a picture or a clip."));
  return "data:" + std::string(*type) + ";base64," + base64_encode(*bytes);
}

namespace {

struct SearchArgs {
  std::string query;
};
// Built on the first call and shared by all later ones.
const json::Record<SearchArgs>& json_codec(json::Tag<SearchArgs>) {
  static const auto codec = json::Record<SearchArgs>("WhatsNewSearchArgs").field("query", &SearchArgs::query);
  return codec;
}

struct EvidenceArgs {
  std::string id;
  std::string file;
};
const json::Record<EvidenceArgs>& json_codec(json::Tag<EvidenceArgs>) {
  static const auto codec = json::Record<EvidenceArgs>("WhatsNewEvidenceArgs")
                                .field("id", &EvidenceArgs::id)
                                .field("file", &EvidenceArgs::file);
  return codec;
}

using Records = std::expected<std::vector<ReleaseRecord>, std::string>;

}  // namespace

// Each handler looks up its state when it is called, not when it is registered, so the commands
// can be added before the state exists; until then they answer `not_built_yet()`. Only the two
// that use the marks file need `Folders`.
void register_whats_new_commands(CommandRegistry& commands) {
  commands.add("whats_new_since",
               [](CommandContext& ctx) -> Records {
                 auto place = ctx.state<WhatsNewPlace>();
                 auto folders = ctx.state<Folders>();
                 if (!place || !folders) return not_built_yet();
                 return whats_new_since(place->changes, folders->data, place->version);
               },
               {.work = Work::blocking});
  commands.add("whats_new_seen",
               [](CommandContext& ctx) -> std::expected<void, std::string> {
                 auto place = ctx.state<WhatsNewPlace>();
                 auto folders = ctx.state<Folders>();
                 if (!place || !folders) return not_built_yet();
                 return whats_new_seen(place->changes, folders->data, place->version);
               },
               {.work = Work::blocking});
  commands.add("whats_new_search",
               [](const SearchArgs& a, CommandContext& ctx) -> Records {
                 auto place = ctx.state<WhatsNewPlace>();
                 if (!place) return not_built_yet();
                 return whats_new_search(place->changes, a.query);
               },
               {.work = Work::blocking});
  commands.add("whats_new_evidence",
               [](const EvidenceArgs& a, CommandContext& ctx) -> std::expected<std::string, std::string> {
                 auto place = ctx.state<WhatsNewPlace>();
                 if (!place) return not_built_yet();
                 return whats_new_evidence(place->changes, a.id, a.file);
               },
               {.work = Work::blocking});
}

}  // namespace morvik::ide
