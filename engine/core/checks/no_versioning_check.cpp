#include "engine/core/checks/no_versioning_check.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <system_error>
#include <unordered_map>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/document_readings.hpp"
#include "engine/core/checks/guard_results.hpp"
#include "engine/core/checks/header_values.hpp"
#include "engine/core/checks/no_versioning_counts.hpp"
#include "engine/core/checks/reference_graph.hpp"
#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/checks/scan_walk.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/json_file.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;
using njson = nlohmann::json;

namespace {

constexpr std::string_view k_command = "brain:check:no-versioning";
constexpr std::string_view k_stamp = "tools/brain/brain-kit.json";
constexpr std::uint64_t k_document_limit = std::uint64_t{16} << 20;
constexpr std::string_view k_example = R"({"name":"V8","reason":"the JavaScript engine — a product identity"})";

std::string unicode_lower(std::string_view text) { return ledger::lower_utf8(text); }

std::size_t utf16_units(std::string_view text) { return utf16_length(text); }

// ---- describing what a declaration holds ----------------------------------------------------

std::string describe(const json::Value* v, std::string_view source) {
  if (!v) return "nothing \u2014 the field is not there";
  switch (v->kind) {
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return v->boolean_value ? "true" : "false";
    case json::Kind::string: {
      const std::string_view s = v->string();
      return json_quote(utf16_units(s) > 60
                            ? std::string(s.substr(0, s.size() - skip_utf16_units(s, 60).size())) + "\u2026"
                            : std::string(s));
    }
    case json::Kind::array:
      return "an array of " + std::to_string(v->size) + " item(s)";
    case json::Kind::object: {
      if (v->size == 0) return "an object with no fields";
      std::vector<std::string> keys;
      for (const json::Member& m : v->object_members()) keys.emplace_back(m.key);
      std::ranges::sort(keys);
      std::string list;
      for (std::size_t i = 0; i < keys.size() && i < 5; ++i) list += (i ? ", " : "") + keys[i];
      return "an object with field(s) " + list + (keys.size() > 5 ? ", \u2026" : "");
    }
    default:
      return std::string(source.substr(v->begin, v->end - v->begin));
  }
}

bool is_declared_name_token(std::string_view name) {
  if (name.empty() || name.size() > 40 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::ranges::all_of(
      name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.'; });
}

// ---- documents --------------------------------------------------------------------------------

struct ScannedDocument {
  enum class Kind { absent, boundary, text } kind = Kind::absent;
  std::string code;
  njson evidence;
  std::string_view text;              // held by `keeps`
  std::shared_ptr<const void> keeps;  // the bytes read, or the request's reading of its ledger
};

ScannedDocument unreadable_document(std::string code) {
  return {ScannedDocument::Kind::boundary, "unreadable-file", {{"code", code}, {"readState", "unreadable"}}, {}, {}};
}

// `listed_regular`: the walk's listing showed the file as a regular file, not a link. The ledger the
// request reads is taken from its reading (`ledgers`), not read a second time; larger than a
// document may be, it reads as its own read would have.
ScannedDocument read_scanned_document(const stdfs::path& path, bool listed_regular,
                                      const ledger::SharedLedgers& ledgers) {
  const auto undecodable = [] {
    return ScannedDocument{ScannedDocument::Kind::boundary, "undecodable-file", {{"readState", "undecodable"}}, {}, {}};
  };
  // The byte-order marks at the start are not content; the text is kept without copying it.
  const auto text_of = [](std::string_view bytes, std::shared_ptr<const void> keeps) {
    bytes.remove_prefix(ledger::marks_length(bytes));
    return ScannedDocument{ScannedDocument::Kind::text, "", nullptr, bytes, std::move(keeps)};
  };
  if (auto ledger = ledgers.reading_of(path)) {
    const std::string_view bytes = ledger->content();
    if (bytes.size() > k_document_limit) return unreadable_document("too-large");
    if (!ledger->is_utf8()) return undecodable();
    return text_of(bytes, std::make_shared<const ledger::LedgerFile>(std::move(*ledger)));
  }
  const auto read = read_document(path, k_document_limit, listed_regular);
  if (!read) {
    using K = morvik::fs::ReadError::Kind;
    if (read.error().kind == K::missing) return {};
    const std::error_code ec = read.error().error;
    const bool denied = ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
    // A document too large to read whole is named as such rather than as an unknown failure.
    return unreadable_document(read.error().kind == K::too_large ? "too-large" : denied ? "EPERM" : "unknown");
  }
  if (!read->utf8) return undecodable();
  return text_of(*read->bytes, read->bytes);
}

// What a scan knows of one document: its text and lines once read, and what was asked of it.
struct DocumentFacts {
  ScannedDocument doc;
  std::vector<std::string_view> lines;  // of doc.text, when it is one
  std::optional<GuardMarkers> markers;
  std::optional<std::optional<std::string>> standing;
};

std::unique_ptr<DocumentFacts> read_document_facts(const stdfs::path& file, const ledger::SharedLedgers& ledgers,
                                                   bool listed_regular = false) {
  auto f = std::make_unique<DocumentFacts>();
  f->doc = read_scanned_document(file, listed_regular, ledgers);
  if (f->doc.kind == ScannedDocument::Kind::text) f->lines = split_text_lines(f->doc.text);
  return f;
}

const GuardMarkers& document_markers(DocumentFacts& f) {
  // Only a line closed by an HTML comment can carry a marker: a text with no "-->" carries none.
  if (!f.markers)
    f.markers = !holds_comment_closer(f.doc.text) ? GuardMarkers{} : read_guard_markers(f.lines, "no-versioning");
  return *f.markers;
}

// The recognised Standing word in the first 40 lines of a document's header, or nothing; worked
// out once and kept with its facts.
const std::optional<std::string>& standing_of(DocumentFacts& f) {
  if (!f.standing) {
    if (f.doc.kind != ScannedDocument::Kind::text) {
      f.standing.emplace();
      return *f.standing;
    }
    static constexpr std::array<std::string_view, 1> k_label{"STANDING"};
    // The text up to the end of the 40th line, which reads as those lines.
    const std::size_t shown = std::min<std::size_t>(f.lines.size(), 40);
    const std::string_view header =
        shown == 0 ? std::string_view()
                   : std::string_view(f.doc.text)
                         .substr(0, static_cast<std::size_t>(f.lines[shown - 1].data() + f.lines[shown - 1].size() -
                                                             f.doc.text.data()));
    f.standing = classify_header_values(std::move(read_text_header_fields(header, k_label, "no-versioning")[0]),
                                        standing_recogniser())
                     .name;
  }
  return *f.standing;
}

// The documents the names' verdicts read, each read once: they ask a file or a folder's index for
// its file marker and a successor pair's documents for their standing.
class ScannedDocuments {
 public:
  DocumentFacts& facts(const stdfs::path& file, bool listed_regular = false) {
    auto [at, added] = read_.try_emplace(file.native());
    if (added) at->second = read_document_facts(file, ledgers_, listed_regular);
    return *at->second;
  }

  bool has_file_marker(const stdfs::path& file, bool listed_regular = false) {
    DocumentFacts& f = facts(file, listed_regular);
    return f.doc.kind == ScannedDocument::Kind::text && document_markers(f).file.has_value();
  }

  // The recognised Standing word in the first 40 lines of a file's header, or nothing.
  std::optional<std::string> standing(const stdfs::path& file) { return standing_of(facts(file)); }

  // Reads the files not read yet, with their Standing words, on this thread and the helpers: what
  // standing() then gives for each is what it would have read itself.
  void read_standings_ahead(const std::vector<const stdfs::path*>& files) {
    std::vector<const stdfs::path*> unread;
    std::unordered_map<std::string_view, bool> listed;
    for (const stdfs::path* file : files)
      if (!read_.contains(file->native()) && listed.try_emplace(file->native(), true).second) unread.push_back(file);
    std::vector<std::unique_ptr<DocumentFacts>> made(unread.size());
    std::vector<std::exception_ptr> failures(unread.size());
    share_items(unread.size(), [&](std::size_t i) {
      try {
        made[i] = read_document_facts(*unread[i], ledgers_);
        (void)standing_of(*made[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
    for (std::size_t i = 0; i < unread.size(); ++i) {
      if (failures[i]) std::rethrow_exception(failures[i]);
      read_.try_emplace(unread[i]->native(), std::move(made[i]));
    }
  }

 private:
  std::unordered_map<std::string, std::unique_ptr<DocumentFacts>> read_;  // facts stay put, so the lines' views hold
  const ledger::SharedLedgers ledgers_;
};

struct WalkedEntry {
  std::string relative;
  stdfs::path absolute;
  bool folder = false;
  bool listed_regular = false;  // a file the listing showed as such, not a link
};

bool declares_no_versioning(const WalkedEntry& entry, ScannedDocuments& documents) {
  if (!entry.folder) return documents.has_file_marker(entry.absolute, entry.listed_regular);
  for (std::string_view name : {"00_INDEX.md", "00_NAVIGATION.md", "00_OVERVIEW.md", "README.md"})
    if (documents.has_file_marker(entry.absolute / name)) return true;
  return false;
}

std::string repository_slash_path(const stdfs::path& repository, const stdfs::path& path) {
  const stdfs::path r = path.lexically_relative(repository);
  std::string out = text::lossy_utf8((r.empty() || *r.begin() == ".." ? path : r).generic_string());
  std::ranges::replace(out, '\\', '/');
  return out;
}

// The walk's own relative path of an entry when it is the one repository_slash_path gives, as it is
// for a name that is UTF-8 and holds no backslash; that one otherwise.
std::string entry_relative(const stdfs::path& repository, const WalkEntry& e) {
  if (e.relative.find('\\') == std::string::npos && text::is_valid_utf8(e.relative)) return e.relative;
  return repository_slash_path(repository, e.path);
}

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

struct NameRecord {
  std::string name;
  NameAnalysis analysis;
  std::size_t entry = 0;
  std::vector<std::string> lowered;  // the analysis's texts, each lowered
};

std::vector<std::string> lowered_texts(const NameAnalysis& a) {
  std::vector<std::string> out;
  out.reserve(a.texts.size());
  for (const std::string& t : a.texts) out.push_back(unicode_lower(t));
  return out;
}

struct FolderGroup {
  std::string folder;
  std::vector<NameRecord> names;
  std::unordered_map<std::string, std::size_t> places;  // of the names, by name
};

bool version_shaped(const NameToken& t) {
  if (t.kind == "semver-pin") return true;
  if (t.kind != "token") return false;
  return (!t.text.empty() && std::ranges::all_of(t.text, [](char c) { return c >= '0' && c <= '9'; })) ||
         is_roman_numeral(t.text) || version_token_class(t.text).has_value();
}

bool digits_or_roman(std::string_view s) {
  return (!s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) || is_roman_numeral(s);
}

// The residue that makes `b` read as a numbered successor of `a`, or nothing; `la` and `lb` are
// their texts lowered.
std::optional<std::string> successor_residue(const NameAnalysis& a, const NameAnalysis& b,
                                             const std::vector<std::string>& la, const std::vector<std::string>& lb) {
  const std::size_t na = a.texts.size(), nb = b.texts.size();
  if (na < 1 || nb < na) return std::nullopt;
  for (std::size_t i = 0; i + 1 < na; ++i)
    if (la[i] != lb[i]) return std::nullopt;
  const bool tail_shaped =
      std::all_of(b.tokens.begin() + static_cast<std::ptrdiff_t>(na), b.tokens.end(), version_shaped);
  std::vector<std::string> residue;
  if (la[na - 1] == lb[na - 1]) {
    if (nb == na || !tail_shaped) return std::nullopt;
  } else {
    if (!lb[na - 1].starts_with(la[na - 1]) || !tail_shaped) return std::nullopt;
    const std::size_t units = utf16_units(la[na - 1]);
    if (!digits_or_roman(skip_utf16_units(lb[na - 1], units))) return std::nullopt;
    residue.emplace_back(skip_utf16_units(b.texts[na - 1], units));
  }
  for (std::size_t i = na; i < nb; ++i) residue.push_back(b.texts[i]);
  std::string joined;
  for (const std::string& r : residue) joined += (joined.empty() ? "" : " ") + r;
  return joined;
}

void declared_name_boundaries(const std::vector<DeclaredName>& names, std::vector<ScanBoundary>& out,
                              const std::string& path, const std::vector<std::pair<std::string, std::string>>& matches,
                              const std::string& where) {
  for (const auto& [token, match] : matches) {
    std::string reason = "declared";
    for (const DeclaredName& d : names)
      if (d.name == token) {
        reason = d.reason;
        break;
      }
    out.push_back(new_scan_boundary("declared-legitimate-name", path,
                                    {{"name", token}, {"reason", reason}, {"match", match}, {"where", where}}));
  }
}

void external_pin_boundaries(std::vector<ScanBoundary>& out, const std::string& path,
                             const std::vector<PinRecord>& pins, const std::string& where) {
  for (const PinRecord& p : pins)
    out.push_back(new_scan_boundary(
        "external-pin-recognised", path,
        {{"identity", p.name}, {"token", p.version}, {"match", p.where}, {"where", where}, {"kind", p.kind}}));
}

std::vector<PinRecord> name_external_pins(const NameAnalysis& a) {
  std::vector<PinRecord> out;
  for (const NameToken& t : a.tokens)
    if (t.kind == "fused-pin" || t.kind == "runtime-pin")
      out.push_back({t.name.value_or("?"), t.version.value_or(t.text), a.given, t.kind});
  return out;
}

// "attention" for ground that could not be read, "coverage" for ground left out on purpose.
std::string_view boundary_severity(const ScanBoundary& b) {
  const BoundaryKind* kind = lookup_boundary_kind(b.code);
  return !kind || kind->coverage == CoverageClass::lost ? "attention" : "coverage";
}

// The finding of boundary `b`, but for its severity.
njson boundary_finding(const ScanBoundary& b) {
  const BoundaryKind* kind = lookup_boundary_kind(b.code);
  njson f{{"detail", std::string(boundary_explanation(kind))}, {"path", b.path}, {"rule", b.code}};
  const auto field = [&](const char* key) {
    return b.evidence.is_object() && b.evidence.contains(key) ? b.evidence[key] : njson();
  };
  if (const njson marker = field("marker"); marker.is_string() && !marker.get<std::string>().empty()) {
    f["marker"] = marker;
    f["markerLine"] = field("line");
    f["markerReason"] = field("reason");
  }
  if (b.code == "declared-legitimate-name")
    for (const char* key : {"name", "reason", "match", "where"}) f[key] = field(key);
  if (b.code == "external-pin-recognised")
    for (const char* key : {"identity", "token", "match", "where"}) f[key] = field(key);
  return f;
}

}  // namespace

DeclaredNames read_declared_legitimate_names(const stdfs::path& folder) {
  const stdfs::path root = brain_root_origin(folder);
  const JsonFileRead read = read_json_file_checked(root / k_stamp);
  if (read.state == "absent") {
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(root / "tools" / "brain", ec)))
      return {.state = "absent", .detail = "the file does not exist."};
    return {.state = "no-install",
            .detail = "there is no tools/brain/ install here, so no declaration authority exists to read."};
  }
  if (!read.document) return {.state = read.state, .detail = read.detail};
  const std::string_view source = read.document->text();
  const json::Value& value = read.document->root();
  if (!value.is_object())
    return {
        .state = "not-an-object",
        .detail = "the file parsed as JSON but holds " + describe(&value, source) + ", not a configuration object."};
  DeclaredNames out{.state = "parsed"};
  const json::Value* list = value.find("legitimateNames");
  if (!list) return out;
  if (!list->is_array()) {
    out.problems.push_back("`legitimateNames` must be an array of { name, reason } entries, got " +
                           describe(list, source));
    return out;
  }
  std::size_t n = 0;
  for (const json::Value& entry : list->elements()) {
    const std::string number = std::to_string(++n);
    if (!entry.is_object()) {
      out.problems.push_back("entry " + number + " must be an object of shape " + std::string(k_example) + ", got " +
                             describe(&entry, source));
      continue;
    }
    const json::Value* name = entry.find("name");
    const json::Value* reason = entry.find("reason");
    if (!name) {
      out.problems.push_back("entry " + number +
                             " carries no `name` — a declaration is an exact token with a written reason, e.g. " +
                             std::string(k_example));
    } else if (!name->is_string()) {
      out.problems.push_back("entry " + number + " has a `name` that is not a string (got " + describe(name, source) +
                             ") — a declared name must be a single bounded token (letters, digits, + or .)");
    } else if (!is_declared_name_token(name->string())) {
      out.problems.push_back("a declared name must be a single bounded token (letters, digits, + or .), got " +
                             describe(name, source));
    } else if (!reason || !reason->is_string() || js_trim(reason->string()).empty()) {
      out.problems.push_back("declared name \"" + std::string(name->string()) +
                             "\" has no reason the declared rule accepts (got " + describe(reason, source) +
                             ") — a reason must be a string with at least one non-whitespace character — any "
                             "length, but never empty, written beside the name so the declaration stays reviewable");
    } else {
      out.names.push_back({std::string(name->string()), std::string(js_trim(reason->string()))});
    }
  }
  return out;
}

namespace {

// A document of this many lines or more has its lines read in this many pieces.
constexpr std::size_t k_lines_in_pieces = 4096;
constexpr std::size_t k_line_pieces = 64;

// The findings and boundaries of `lines` (the first is line `first` + 1), the markers of their
// document honoured.
void scan_lines(const std::string& rel, std::span<const std::string_view> lines, const GuardMarkers& markers,
                const std::vector<DeclaredName>& names, std::vector<NoVersioningFinding>& findings,
                std::vector<ScanBoundary>& boundaries, std::size_t first = 0) {
  LineReferenceScanner scanner(names);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint64_t n = first + i + 1;
    const LineAssessment a = scanner.scan_prose(lines[i]);
    // Most lines give nothing, and then neither does their marker.
    if (a.findings.empty() && a.declared.empty() && a.pins.empty()) continue;
    if (const auto m = markers.lines.find(n); m != markers.lines.end()) {
      if (!a.findings.empty())
        boundaries.push_back(new_scan_boundary("marker-suppressed-line", rel,
                                               {{"marker", m->second.token},
                                                {"line", m->second.line},
                                                {"reason", m->second.reason.value_or("none given")},
                                                {"withheld", a.findings.size()},
                                                {"ground", "versioned-reference scanning"}}));
      continue;
    }
    const std::string where = "line " + std::to_string(n);
    declared_name_boundaries(names, boundaries, rel, a.declared, where);
    external_pin_boundaries(boundaries, rel, a.pins, where);
    for (const auto& [sentence, evidence] : a.findings)
      findings.push_back({rel, a.normalised ? sentence + " (read after Unicode normalisation)" : sentence, evidence,
                          "versioned-reference", n});
  }
}

// The findings and boundaries of one document's lines, its markers honoured.
void scan_document(const std::string& rel, DocumentFacts& facts, const std::vector<DeclaredName>& names,
                   std::vector<NoVersioningFinding>& findings, std::vector<ScanBoundary>& boundaries) {
  const ScannedDocument& doc = facts.doc;
  if (doc.kind == ScannedDocument::Kind::absent) return;
  if (doc.kind == ScannedDocument::Kind::boundary) {
    boundaries.push_back(new_scan_boundary(doc.code, rel, doc.evidence));
    return;
  }
  const std::vector<std::string_view>& lines = facts.lines;
  const GuardMarkers& markers = document_markers(facts);
  for (const MalformedMarker& m : markers.malformed)
    findings.push_back({rel, "malformed marker", m.why, "declaration-problem", m.line});
  if (markers.file) {
    boundaries.push_back(new_scan_boundary("marker-suppressed-file", rel,
                                           {{"marker", markers.file->token},
                                            {"line", markers.file->line},
                                            {"reason", markers.file->reason.value_or("none given")},
                                            {"ground", "versioned-reference scanning"}}));
    return;
  }
  // The lines are read on their own: a long document's (a ledger's) in pieces, on this thread and
  // the helpers, what each piece gives put together in the lines' order.
  const std::size_t pieces = lines.size() >= k_lines_in_pieces ? k_line_pieces : 1;
  if (pieces == 1) return scan_lines(rel, lines, markers, names, findings, boundaries);
  struct Piece {
    std::vector<NoVersioningFinding> findings;
    std::vector<ScanBoundary> boundaries;
    std::exception_ptr failure;
  };
  std::vector<Piece> read(pieces);
  share_items(pieces, [&](std::size_t p) {
    const std::size_t first = p * lines.size() / pieces, end = (p + 1) * lines.size() / pieces;
    try {
      scan_lines(rel, std::span(lines).subspan(first, end - first), markers, names, read[p].findings,
                 read[p].boundaries, first);
    } catch (...) {
      read[p].failure = std::current_exception();
    }
  });
  for (Piece& piece : read) {
    if (piece.failure) std::rethrow_exception(piece.failure);
    std::ranges::move(piece.findings, std::back_inserter(findings));
    std::ranges::move(piece.boundaries, std::back_inserter(boundaries));
  }
}

}  // namespace

NoVersioningScan scan_no_versioning_corpus(const stdfs::path& repository_in, const std::vector<std::string>& roots) {
  const stdfs::path repository = normalize_path(repository_in);
  NoVersioningScan scan;
  ScannedDocuments read;
  const DeclaredNames declared = read_declared_legitimate_names(repository);
  if (declared.state == "absent") {
    scan.boundaries.push_back(new_scan_boundary("declaration-authority-absent", k_stamp,
                                                {{"state", declared.state}, {"detail", declared.detail}}, "file"));
  } else if (declared.state != "no-install" && declared.state != "parsed") {
    scan.findings.push_back({std::string(k_stamp), "no-versioning configuration unavailable (" + declared.state + ")",
                             std::string(k_stamp) + ": " + declared.detail +
                                 " No legitimateNames declaration could be established or applied during this scan.",
                             "configuration-problem", 0});
  }
  for (const std::string& problem : declared.problems)
    scan.findings.push_back(
        {std::string(k_stamp), "malformed legitimate-name declaration", problem, "declaration-problem", 0});

  for (const std::string& root : roots) {
    const stdfs::path path = normalize_path(repository / root);
    std::error_code ec;
    if (!stdfs::exists(path, ec)) continue;
    std::vector<WalkedEntry> entries;
    std::vector<std::size_t> documents;  // the entries that are documents
    std::map<std::string, std::uint64_t> tallies;
    WalkSpec spec{.base = repository,
                  .excluded = purpose_exclusions("guard-document-scan"),
                  .max_depth = 64,
                  .follow_out = false,
                  .on_file =
                      [&](const WalkEntry& e) {
                        entries.push_back({entry_relative(repository, e), e.path, false, !e.link});
                        const std::string ext = extension_of(e.name);
                        if (ext == ".md" || ext == ".yml" || ext == ".yaml" || ext == ".json")
                          documents.push_back(entries.size() - 1);
                        else
                          ++tallies[ext.empty() ? "(no extension)" : ext];
                      },
                  .on_folder = [&](const WalkEntry& e) -> std::optional<WalkDecline> {
                    entries.push_back({entry_relative(repository, e), e.path, true});
                    return std::nullopt;
                  }};
    auto walked = walk_scan_tree(path, spec);
    if (!walked) {
      scan.error = stdfs::is_directory(path, ec) ? "EPERM: operation not permitted, scandir '" + path.string() + "'"
                                                 : "ENOTDIR: not a directory, scandir '" + path.string() + "'";
      return scan;
    }
    for (ScanBoundary& b : *walked) scan.boundaries.push_back(std::move(b));
    std::vector<std::pair<std::string, std::uint64_t>> sorted(tallies.begin(), tallies.end());
    std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) { return name_order_less(a.first, b.first); });
    for (const auto& [ext, files] : sorted)
      scan.boundaries.push_back(new_scan_boundary("extension-not-scanned", repository_slash_path(repository, path),
                                                  {{"extension", ext}, {"files", files}}));

    // Each document's lines are scanned on their own, so a few threads share them, beside the names'
    // verdicts below (which read what they ask of a document themselves); what each document gives
    // is put together in walk order.
    struct DocumentScan {
      std::unique_ptr<DocumentFacts> facts;
      std::vector<NoVersioningFinding> findings;
      std::vector<ScanBoundary> boundaries;
      std::exception_ptr failure;
    };
    std::vector<DocumentScan> scans(documents.size());
    const ledger::SharedLedgers ledgers;
    auto documents_scanned = side_work([&] {
      share_items(scans.size(), [&](std::size_t k) {
        DocumentScan& s = scans[k];
        try {
          const WalkedEntry& entry = entries[documents[k]];
          s.facts = read_document_facts(entry.absolute, ledgers, entry.listed_regular);
          scan_document(entry.relative, *s.facts, declared.names, s.findings, s.boundaries);
        } catch (...) {
          s.failure = std::current_exception();
        }
        s.facts.reset();
      });
    });

    std::vector<FolderGroup> groups;
    // The groups by folder: a folder of many entries is grouped in one pass, not searched for each.
    std::unordered_map<std::string, std::size_t> group_places;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const WalkedEntry& e = entries[i];
      const std::size_t slash = e.relative.find_last_of("/\\");
      const std::string name = slash == std::string::npos ? e.relative : e.relative.substr(slash + 1);
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : e.relative.substr(0, slash);
      NameRecord record{name, analyse_name(name, e.folder), i, {}};
      record.lowered = lowered_texts(record.analysis);
      const auto [group_at, new_group] = group_places.try_emplace(folder, groups.size());
      if (new_group) groups.push_back(FolderGroup{folder, {}, {}});
      FolderGroup& group = groups[group_at->second];
      const auto [name_at, new_name] = group.places.try_emplace(name, group.names.size());
      const NameAnalysis& analysis =
          (new_name ? group.names.emplace_back(std::move(record)) : (group.names[name_at->second] = std::move(record)))
              .analysis;

      const std::string_view kind = e.folder ? "directory" : "file";
      const std::string where = e.folder ? "the directory name" : "the file name";
      const NameAssessment assessment = assess_name_tokens(analysis, declared.names);
      if (!assessment.declared.empty())
        declared_name_boundaries(declared.names, scan.boundaries, e.relative, assessment.declared, where);
      if (const auto pins = name_external_pins(analysis); !pins.empty())
        external_pin_boundaries(scan.boundaries, e.relative, pins, where);
      if (!assessment.findings.empty() && !declares_no_versioning(e, read)) {
        const std::string suffix = analysis.governed != name ? ", read after Unicode normalisation" : "";
        for (const auto& [sentence, evidence] : assessment.findings)
          scan.findings.push_back({e.relative, sentence + " (in the " + std::string(kind) + " name" + suffix + ")",
                                   evidence, "versioned-reference", 0});
      }
    }

    // The pairs that read as succession, group by group; whether either side is superseded is
    // asked once every side's standing is read, the files shared with the helpers.
    struct Pair {
      const FolderGroup* group;
      const NameRecord* a;
      const NameRecord* b;
      std::string residue;
    };
    std::vector<Pair> pairs;
    for (const FolderGroup& group : groups) {
      if (group.names.size() < 2) continue;
      // A name reads as another's successor only when its lowered texts, joined, begin with the
      // other's (the texts are parts of a name, which holds no zero byte): in name order those are
      // the names right after it. Each name is then paired with those, in the group's order.
      const std::size_t n = group.names.size();
      std::vector<std::string> keys(n);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < group.names[i].lowered.size(); ++k)
          keys[i].append(k ? 1 : 0, '\0').append(group.names[i].lowered[k]);
      std::vector<std::size_t> order(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = i;
      std::ranges::sort(order, [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
      std::vector<std::size_t> successors;
      for (std::size_t ai = 0; ai < n; ++ai) {
        const NameRecord& a = group.names[ai];
        if (a.lowered.empty()) continue;
        successors.clear();
        // A name whose lowered texts are all the same as a's is never its successor, however many
        // such names the folder holds: the search begins past them.
        for (auto it = std::ranges::upper_bound(order, keys[ai], {},
                                                [&](std::size_t i) -> const std::string& { return keys[i]; });
             it != order.end() && keys[*it].starts_with(keys[ai]); ++it)
          successors.push_back(*it);
        std::ranges::sort(successors);
        for (const std::size_t bi : successors) {
          const NameRecord& b = group.names[bi];
          if (auto residue = successor_residue(a.analysis, b.analysis, a.lowered, b.lowered))
            pairs.push_back({&group, &a, &b, std::move(*residue)});
        }
      }
    }
    // A pair's second side is asked for its standing only when its first is not superseded; a
    // document is read in any case, so the documents are read ahead with the first sides, and any
    // other second side after them.
    const auto file_of = [&](const NameRecord& r) {
      return entries[r.entry].folder ? nullptr : &entries[r.entry].absolute;
    };
    const auto superseded = [&](const NameRecord& r) {
      return file_of(r) && read.standing(*file_of(r)) == "Superseded";
    };
    std::vector<bool> is_document(entries.size());
    for (const std::size_t k : documents) is_document[k] = true;
    std::vector<const stdfs::path*> ahead;
    for (const Pair& p : pairs) {
      if (file_of(*p.a)) ahead.push_back(file_of(*p.a));
      if (file_of(*p.b) && is_document[p.b->entry]) ahead.push_back(file_of(*p.b));
    }
    read.read_standings_ahead(ahead);
    ahead.clear();
    for (const Pair& p : pairs)
      if (file_of(*p.b) && !is_document[p.b->entry] && !superseded(*p.a)) ahead.push_back(file_of(*p.b));
    read.read_standings_ahead(ahead);
    for (const Pair& p : pairs) {
      if (superseded(*p.a) || superseded(*p.b)) continue;
      if (declares_no_versioning(entries[p.b->entry], read)) continue;
      scan.findings.push_back(
          {entries[p.b->entry].relative, "parallel successor (a second active identity beside its base)",
           p.b->name + " sits beside " + p.a->name + " in " + p.group->folder + " \u2014 the residue \u201c" +
               p.residue + "\u201d reads as succession; supersede the old document or fold the change into it",
           "versioned-reference", 0});
    }

    documents_scanned.get();
    for (DocumentScan& s : scans) {
      if (s.failure) std::rethrow_exception(s.failure);
      std::ranges::move(s.findings, std::back_inserter(scan.findings));
      std::ranges::move(s.boundaries, std::back_inserter(scan.boundaries));
    }
  }
  return scan;
}

GuardRun check_no_versioning(const stdfs::path& repository, const std::vector<std::string>& words, GuardAnswer answer) {
  const ParsedCommandArgs parsed = parse_flags(*command_contract(k_command), words);
  if (parsed.help) return GuardRun{.lines = {}, .report = std::nullopt, .exit = 0};
  if (parsed.refused()) {
    GuardRun out{.lines = {}, .report = std::nullopt, .exit = 1};
    for (const CommandArgIssue& issue : parsed.issues)
      out.lines.push_back(issue.message + " It takes --json, -h, --help.");
    out.lines.emplace_back("  NOTHING was checked \u2014 this is not a pass.");
    return out;
  }
  const bool as_json = parsed.boolean("--json");

  std::vector<std::string> roots;
  for (const std::string& r : parsed.positionals)
    if (std::ranges::find(roots, r) == roots.end()) roots.push_back(r);
  if (roots.empty()) {
    const BrainLocation location = brain_location(repository);
    if (location.refusal) {
      const std::vector<std::string> refusal = brain_root_refusal_lines(
          repository, *location.refusal, [](std::string_view t) { return escape_human_text(t, profiles::label, 400); });
      std::vector<std::string> lines{"check:no-versioning \u2014 " + (refusal.empty() ? std::string() : refusal[0])};
      for (std::size_t i = 1; i < refusal.size(); ++i) lines.push_back(refusal[i]);
      std::string joined;
      for (const std::string& l : refusal) joined += (joined.empty() ? "" : " ") + l;
      return guard_failure(std::string(k_command), "brain-root-configuration-refused",
                           std::pair{std::string("outcome"), njson(location.refusal->reason)}, joined, as_json,
                           std::move(lines));
    }
    // No brain anywhere up to the repository root: nothing to scan.
    if (location.brain_root) roots.push_back(location.ascended ? location.brain_root->string() : location.root_name);
  }
  std::vector<std::string> existing, missing;
  for (const std::string& r : roots) {
    std::error_code ec;
    (stdfs::exists(normalize_path(repository / r), ec) ? existing : missing).push_back(r);
  }

  const NoVersioningScan scan = scan_no_versioning_corpus(repository, roots);
  if (scan.error) {
    std::string diagnostic = scan.error->substr(0, scan.error->find('\n'));
    if (diagnostic.ends_with('\r')) diagnostic.pop_back();
    diagnostic = escape_human_text(diagnostic, profiles::label, 300);
    return guard_failure(std::string(k_command), "guard-runtime-failed", std::nullopt, diagnostic, as_json,
                         {"check:no-versioning FAILED \u2014 the guard itself failed while running, so NOTHING was "
                          "checked. This is not a verdict about your repository.",
                          "  diagnostic (bounded): " + diagnostic,
                          "  Re-run it; if this persists, restore tools/brain/ from your copy of the kit (or version "
                          "control)."});
  }
  std::uint64_t lost = 0;
  for (const ScanBoundary& b : scan.boundaries) {
    const BoundaryKind* kind = lookup_boundary_kind(b.code);
    lost += !kind || kind->coverage == CoverageClass::lost;
  }

  if (as_json) {
    GuardFindings findings(answer);
    std::vector<std::string> categories;
    for (const NoVersioningFinding& f : scan.findings) {
      findings.add("blocking", [&] {
        return njson{
            {"category", f.category}, {"detail", f.detail}, {"line", f.line}, {"path", f.path}, {"rule", f.rule}};
      });
      categories.push_back(f.category);
    }
    for (const std::string& m : missing)
      findings.add("blocking", [&] {
        return njson{{"detail", "this named root does not exist and was NOT scanned"}, {"path", m}};
      });
    for (const ScanBoundary& b : scan.boundaries)
      findings.add(boundary_severity(b), [&] { return boundary_finding(b); });
    GuardReport report{.skipped = scan.boundaries.size(),
                       .coverage_lost = lost,
                       .findings = std::move(findings),
                       .names = existing,
                       .categories = no_versioning_counts(categories),
                       .unit = "roots",
                       .count = existing.size(),
                       .blocked = !missing.empty()};
    njson result = compose_guard_result(std::string(k_command), std::move(report));
    const auto exit = static_cast<std::uint32_t>(result["exit"].get<int>());
    return GuardRun{.lines = {}, .report = std::move(result), .exit = exit};
  }

  if (!scan.findings.empty()) {
    std::string scope;
    for (const std::string& r : roots)
      scope += (scope.empty() ? "" : ", ") + escape_human_text(r, profiles::label, 200);
    std::map<std::string, std::size_t> counts;
    for (const NoVersioningFinding& f : scan.findings) ++counts[f.category];
    std::string summary;
    const std::array<std::pair<std::string_view, std::string>, 3> phrases{{
        {"versioned-reference", "{n} versioned reference(s) in " + scope},
        {"declaration-problem", "{n} problem(s) in your declared no-versioning vocabulary"},
        {"configuration-problem", "{n} configuration problem(s) reading your declared no-versioning vocabulary"},
    }};
    for (const auto& [category, phrase] : phrases) {
      const auto it = counts.find(std::string(category));
      if (it == counts.end()) continue;
      std::string p = phrase;
      p.replace(p.find("{n}"), 3, std::to_string(it->second));
      summary += (summary.empty() ? "" : " and ") + p;
    }
    GuardRun out{.lines = {"check:no-versioning FAILED \u2014 " + summary + ":"}, .report = std::nullopt, .exit = 1};
    for (const NoVersioningFinding& f : scan.findings)
      out.lines.push_back("  " + escape_human_text(f.path, profiles::label, 200) + ":" + std::to_string(f.line) +
                          "  [" + escape_human_text(f.rule, profiles::label, 240) + "]  " +
                          escape_human_text(f.detail, profiles::label, 200));
    return out;
  }
  if (missing.empty()) return GuardRun{.lines = {}, .report = std::nullopt, .exit = lost > 0 ? 2U : 0U};
  std::string named;
  for (const std::string& m : missing) named += (named.empty() ? "" : ", ") + m;
  const std::string what = existing.empty() ? "none of the named root(s) exist (" + named + ")"
                                            : std::to_string(missing.size()) +
                                                  " named root(s) do not exist and were NOT scanned (" + named + ")";
  return GuardRun{.lines = {"check:no-versioning \u2014 nothing scanned for: " +
                            escape_human_text(what, profiles::label, 400) + ". This is not a pass; check the path(s)."},
                  .report = std::nullopt,
                  .exit = 1};
}

}  // namespace morvik::engine
