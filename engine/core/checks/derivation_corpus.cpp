#include "engine/core/checks/derivation_corpus.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/authority_class.hpp"
#include "engine/core/checks/header_values.hpp"
#include "engine/core/checks/scan_walk.hpp"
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
  // A backslash is a character of a name here, never a separator: it is shown as it stands.
  const fs::path relative = file.lexically_relative(repository);
  const bool inside = !relative.empty() && *relative.begin() != "..";
  return text::lossy_utf8((inside ? relative : file).generic_string());
}

// A document the walk offers, and whether its folder's listing showed a regular file (not a link).
struct CorpusFile {
  fs::path path;
  bool listed_regular = false;
};

// The kind of a failed read as the skip's evidence names it.
std::string_view read_error_kind(const morvik::fs::ReadError& error) {
  using Kind = morvik::fs::ReadError::Kind;
  if (error.kind == Kind::missing) return "NotFound";
  if (error.kind == Kind::too_large) return "FileTooLarge";
  if (error.error == std::errc::permission_denied || error.error == std::errc::operation_not_permitted)
    return "PermissionDenied";
  if (error.error == std::errc::is_a_directory) return "IsADirectory";
  return "Other";
}

}  // namespace

CorpusIndex scan_derivation_corpus(const fs::path& repository, const std::vector<std::string>& roots) {
  CorpusIndex index;
  std::vector<CorpusFile> files;
  for (const std::string& root : roots) {
    const fs::path folder = repository / root;
    ScanFiles scanned = scan_files_for(folder, "derivation-corpus-scan");
    // A root that is itself a document is listed by its own path; a folder's files and boundaries
    // are relative to it, and are shown relative to the repository like every other path here.
    std::error_code ec;
    const bool walked = fs::is_directory(folder, ec);
    for (const ScanFile& file : scanned.files)
      files.push_back({walked ? folder / file.path : fs::path(file.path), !file.link});
    for (ScanBoundary& b : scanned.boundaries) {
      b.path = display_path(repository, b.path == "." ? folder : folder / b.path);
      index.skips.push_back(std::move(b));
    }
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
    std::optional<ScanBoundary> skip;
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
    std::string_view failure = "NotFound";
    if (ledger) {
      // Larger than a document may be, it reads as its own read would have: unreadable.
      if (ledger->content().size() <= k_document_limit)
        bytes = ledger->content();
      else
        failure = "FileTooLarge";
    } else if (const auto read = morvik::fs::read_file_transient(file.path, k_document_limit, file.listed_regular)) {
      bytes = *read;
    } else {
      failure = read_error_kind(read.error());
    }
    if (!bytes) {
      r.skip = new_scan_boundary("unreadable-file", path, {{"code", failure}, {"readState", "unreadable"}});
      return;
    }
    if (ledger ? !ledger->is_utf8() : !text::is_valid_utf8(*bytes)) {
      r.skip = new_scan_boundary("undecodable-file", path, {{"readState", "undecodable"}});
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
      index.skips.push_back(std::move(*r.skip));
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
