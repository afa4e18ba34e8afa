#include "engine/core/checks/derivation_corpus.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/authority_class.hpp"
#include "engine/core/checks/header_values.hpp"
#include "engine/core/checks/scan_walk.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t k_document_limit = std::uint64_t{16} << 20;
std::string display_path(const fs::path& repository, const fs::path& file) {
  const std::string& base = repository.native();
  const std::string& full = file.native();
  if (!base.empty() && full.size() > base.size() + 1 && full.starts_with(base) && full[base.size()] == '/' &&
      base.back() != '/' && full.find("/./", base.size()) == std::string::npos &&
      full.find("/../", base.size()) == std::string::npos)
    return text::lossy_utf8(full.substr(base.size() + 1));
  const fs::path relative = file.lexically_relative(repository);
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::string out = text::lossy_utf8((inside ? relative : file).generic_string());
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A document the walk offers, and whether its folder's listing showed a regular file (not a link).
struct CorpusFile {
  fs::path path;
  bool listed_regular = false;
};

struct CorpusWalk {
  const fs::path& repository;
  std::string root_real;               // nothing outside it is read
  std::vector<std::string> ancestors;  // the real paths of the folders being walked
  std::vector<CorpusFile>& files;
  CorpusIndex& index;
};

// A link is followed only while its real path stays inside the walked root; one that leads out is a
// note and is never read. A link that leads nowhere is offered like a file, so its failed read is
// reported.
void walk(CorpusWalk& w, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    w.index.notes.push_back({display_path(w.repository, folder), "unreadable", "directory"});
    return;
  }
  // Each entry's name is taken once, for the order and for the rules below.
  struct Listed {
    std::string name;
    fs::directory_entry entry;
  };
  std::vector<Listed> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back({it->path().filename().native(), *it});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Listed& a, const Listed& b) { return js_string_cmp(a.name, b.name) < 0; });
  for (const auto& [name, entry] : entries) {
    std::error_code type_error;
    const bool link = entry.is_symlink(type_error);
    std::string real;
    if (link) {
      std::error_code real_error;
      const fs::path resolved = fs::canonical(entry.path(), real_error);
      if (!real_error && !morvik::fs::is_inside(resolved.string(), w.root_real)) {
        w.index.notes.push_back({display_path(w.repository, entry.path()), "escapes-root",
                                 entry.is_directory(type_error) ? "directory" : "file"});
        continue;
      }
      if (!real_error) real = resolved.string();
    }
    if (entry.is_directory(type_error)) {
      const auto excluded = exclusion_purpose("derivation-corpus-scan");
      if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
      if (link && std::find(w.ancestors.begin(), w.ancestors.end(), real) != w.ancestors.end()) {
        w.index.notes.push_back({display_path(w.repository, entry.path()), "cycle", "directory"});
        continue;
      }
      // A folder listed as a folder, not a link, lies at its name inside the folder being walked,
      // whose real path is the last ancestor's.
      const std::string& here = w.ancestors.back();
      w.ancestors.push_back(link ? real : here + (here.ends_with('/') ? "" : "/") + name);
      walk(w, entry.path());
      w.ancestors.pop_back();
    } else if (name.size() > 3 && name.ends_with(".md")) {  // a ".md" extension, not a dot-name ".md"
      w.files.push_back({entry.path(), !link && entry.is_regular_file(type_error)});
    }
  }
}

}  // namespace

CorpusIndex scan_derivation_corpus(const fs::path& repository, const std::vector<std::string>& roots) {
  CorpusIndex index;
  std::vector<CorpusFile> files;
  for (const std::string& root : roots) {
    const fs::path folder = repository / root;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    const fs::path real = fs::canonical(folder, ec);
    if (ec) continue;
    CorpusWalk w{repository, real.string(), {real.string()}, files, index};
    walk(w, folder);
  }
  // One root's walk reaches each path once; only roots that overlap reach one twice.
  if (roots.size() > 1) {
    std::unordered_set<std::string> seen;
    std::erase_if(files, [&](const CorpusFile& f) { return !seen.insert(f.path.native()).second; });
  }
  index.offered = files.size();
  // Reading and reading the headers of each document is independent of every other, so a few
  // threads share it; the index is then put together in walk order.
  struct Reading {
    std::optional<CorpusDocument> document;
    WalkNote note;
  };
  std::vector<Reading> readings(files.size());
  // The ledger the request reads is taken from its reading, not read a second time.
  const ledger::SharedLedgers ledgers;
  const auto read_one = [&](std::size_t i) {
    Reading& r = readings[i];
    const CorpusFile& file = files[i];
    const std::string path = display_path(repository, file.path);
    const auto ledger = ledgers.reading_of(file.path);
    std::optional<std::string_view> bytes;
    if (ledger) {
      // Larger than a document may be, it reads as its own read would have: unreadable.
      if (ledger->content().size() <= k_document_limit) bytes = ledger->content();
    } else if (const auto read = morvik::fs::read_file_transient(file.path, k_document_limit, file.listed_regular)) {
      bytes = *read;
    }
    if (!bytes) {
      r.note = {path, "unreadable-file", "file"};
      return;
    }
    if (ledger ? !ledger->is_utf8() : !text::is_valid_utf8(*bytes)) {
      r.note = {path, "undecodable-file", "file"};
      return;
    }
    std::string_view body = *bytes;
    while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    CorpusDocument doc;
    doc.path = path;
    static constexpr std::array<std::string_view, 5> k_labels{"CITED-AS", "LAYER", "AUTHORITY-CLASS", "STANDING",
                                                              "VERIFIED-AT"};
    auto fields = read_text_header_fields(body, k_labels, "derivation");
    if (!fields[0].empty()) doc.cited_as = fields[0].front();
    doc.layer = classify_header_values(std::move(fields[1]), layer_recogniser());
    doc.authority = check_authority_class(std::move(fields[2]));
    doc.standing = classify_header_values(std::move(fields[3]), standing_recogniser());
    if (!fields[4].empty()) doc.verified_at = fields[4].front();
    r.document = std::move(doc);
  };
  share_items(files.size(), read_one);

  // Per name a document is cited as: the first document's path, and where the name's collision is
  // among the index's once a second document claims it.
  struct Claim {
    std::string first_path;
    std::optional<std::size_t> collision;
  };
  std::unordered_map<std::string, Claim> claims;
  for (Reading& r : readings) {
    if (!r.document) {
      index.notes.push_back(std::move(r.note));
      continue;
    }
    ++index.read;
    CorpusDocument& doc = *r.document;
    if (doc.cited_as) {
      const auto [at, fresh] = claims.try_emplace(*doc.cited_as, Claim{doc.path, std::nullopt});
      if (!fresh) {
        Claim& claim = at->second;
        if (!claim.collision) {
          claim.collision = index.collisions.size();
          index.collisions.push_back({*doc.cited_as, {claim.first_path, doc.path}});
        } else {
          index.collisions[*claim.collision].paths.push_back(doc.path);
        }
      }
    }
    index.documents.push_back(std::move(doc));
  }
  return index;
}

}  // namespace morvik::engine
