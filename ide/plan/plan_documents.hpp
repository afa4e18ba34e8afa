#pragma once
// A project's plan as plain files in `design/plan` of its home folder: four documents (brief,
// features, tasks, references) and three collections (pages, flows, mock pages), read whole into a
// `DesignPlan` with the task and reference lines parsed, and its JSON form. Reading never fails:
// whatever is missing or unreadable shows in the states.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

enum class DocumentState : std::uint8_t { absent, empty, written };

struct PlanDocument {
  std::string kind;
  std::string rel;  // "design/plan/<file>"
  std::string about;
  DocumentState state = DocumentState::absent;
  std::optional<std::string> text;
  std::optional<std::string> sha256;  // the mark of the bytes read (`opened_mark`), none when not read
};

struct PlanEntry {
  std::string name;   // the file's name before its last dot, as on disk
  std::string title;  // from the first "# " heading, the HTML title or h1, else from the name
  std::string rel;    // names the file as it is on disk
  DocumentState state = DocumentState::empty;
  std::string text;
  std::string sha256;  // the mark of the bytes read (`opened_mark`)
};

struct PlanCollection {
  std::string kind;
  std::string rel;  // "design/plan/<kind>"
  std::string about;
  DocumentState state = DocumentState::absent;
  std::vector<PlanEntry> entries;  // by name, byte order
};

struct PlanTask {
  std::uint64_t line = 0;  // 1-based
  std::string text;
  bool done = false;
  std::optional<std::string> repository;  // from a trailing " (name)"
  std::optional<std::uint64_t> sent_at;
  std::optional<std::string> helper;
  std::optional<std::string> helper_session;
  bool helper_live = false;
  bool operator==(const PlanTask&) const = default;
};

struct PlanReference {
  std::uint64_t line = 0;
  std::string kind;  // "link", "file" or "note"
  std::string label;
  std::optional<std::string> target;
  std::optional<std::string> note;
  bool operator==(const PlanReference&) const = default;
};

struct DesignPlan {
  std::string home;
  std::vector<PlanDocument> documents;
  std::vector<PlanCollection> collections;
  std::vector<PlanTask> tasks;
  std::vector<PlanReference> references;
};

const json::Words<DocumentState>& json_codec(json::Tag<DocumentState>);
const json::Record<PlanDocument>& json_codec(json::Tag<PlanDocument>);
const json::Record<PlanEntry>& json_codec(json::Tag<PlanEntry>);
const json::Record<PlanCollection>& json_codec(json::Tag<PlanCollection>);
const json::Record<PlanTask>& json_codec(json::Tag<PlanTask>);
const json::Record<PlanReference>& json_codec(json::Tag<PlanReference>);
const json::Record<DesignPlan>& json_codec(json::Tag<DesignPlan>);

// The plan folder of a home, relative to it.
inline constexpr std::string_view k_plan_folder = "design/plan";

// The most a plan file is read of; a larger one is not shown.
inline constexpr std::uint64_t k_plan_file_limit = std::uint64_t{64} << 20;

// The whole plan of `home`.
DesignPlan plan_documents(const std::filesystem::path& home);

// `<home>/design/plan/<file>` of the document `kind` (brief, features, tasks, references), or "The
// plan has no document called {kind}.".
std::expected<std::filesystem::path, std::string> plan_document_path(const std::filesystem::path& home,
                                                                     std::string_view kind);

// Writes `bytes` as the whole file at `path` (through a temporary sibling), making missing folders
// first. Fails with "could not create {folder} ({reason})" or "could not write {path} ({reason})".
std::expected<void, std::string> write_file_creating_folder(const std::filesystem::path& path, std::string_view bytes);

// The task lines ("- [ ] words (repository)", "- [x] …") of a tasks document, in file order.
std::vector<PlanTask> parse_plan_tasks(std::string_view text);
// The reference items ("- [label](target) — note", "- https://… note", "- plain words") in order.
std::vector<PlanReference> parse_plan_references(std::string_view text);

// The words of a mock page's <title>, else of its first <h1>, tags dropped; none when both are empty.
std::optional<std::string> html_page_title(std::string_view html);
// A title from a file name: leading digits and the dashes after them dropped, dashes and
// underscores made spaces, the first letter upper-cased ("02-book-a-service" gives "Book a service").
std::string title_from_name(std::string_view name);

}  // namespace morvik::ide
