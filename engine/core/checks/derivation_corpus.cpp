#include "engine/core/checks/derivation_corpus.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t k_document_limit = std::uint64_t{16} << 20;
constexpr std::array<std::string_view, 6> k_excluded{".git", "node_modules", "runtime-evidence",
                                                     "out",  "dist",         "build"};
constexpr std::array<std::string_view, 5> k_authority_classes{"CANONICAL", "WITNESS", "DERIVED", "ABSTRACTED",
                                                              "PROPOSED"};
constexpr std::array<std::string_view, 6> k_layers{"L0", "L1", "L2", "L3", "L4", "Projection"};
constexpr std::array<std::string_view, 9> k_standings{"Research Candidate", "Ratified",  "Amended-through",
                                                      "In force",           "Contested", "Superseded",
                                                      "Withdrawn",          "Retired",   "Historical"};

std::string upper(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return ledger::to_utf8(ledger::to_upper(ledger::to_text(text)));
}

std::string normalise_label(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
  return upper(out);
}

// A declared value as read: HTML comments (invisible once rendered) cut out, every "*" removed,
// trimmed.
std::string plain_value(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("<!--")) {
      const std::size_t close = text.find("-->", i + 4);
      if (close != std::string_view::npos) {
        i = close + 3;
        continue;
      }
    }
    if (text[i] != '*') out += text[i];
    ++i;
  }
  return std::string(js_trim(out));
}

using Recogniser = std::function<std::optional<std::string>(std::string_view)>;

bool has_letter(std::string_view text) {
  for (char32_t c : text::utf8_to_utf32(text))
    if ((c < 0x80 && std::isalpha(static_cast<int>(c))) || (c >= 0xAA && text::is_alphabetic(c))) return true;
  return false;
}

HeaderReading classify(std::vector<std::string> values, const Recogniser& recognise) {
  HeaderReading r;
  if (values.empty()) return r;
  std::set<std::string> labels;
  std::optional<std::string> first_name;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto name = recognise(values[i]);
    if (i == 0) first_name = name;
    if (!name && std::find(r.unrecognised.begin(), r.unrecognised.end(), values[i]) == r.unrecognised.end())
      r.unrecognised.push_back(values[i]);
    labels.insert(name ? *name : "?" + upper(js_trim(values[i])));
  }
  if (labels.size() <= 1 && first_name) {
    r.name = first_name;
    r.unrecognised.clear();
    r.state = values.size() == 1 ? HeaderState::valid : HeaderState::duplicate_identical;
  } else if (labels.size() <= 1) {
    r.state = has_letter(values.front()) ? HeaderState::unknown : HeaderState::malformed;
  } else {
    r.state = HeaderState::conflicting;
  }
  r.values = std::move(values);
  return r;
}

template <std::size_t N>
Recogniser vocabulary(const std::array<std::string_view, N>& words, bool leading_token) {
  return [&words, leading_token](std::string_view value) -> std::optional<std::string> {
    std::string_view v = js_trim(value);
    if (leading_token) {
      std::size_t end = 0;
      if (!v.empty() && std::isalpha(static_cast<unsigned char>(v[0])))
        while (end < v.size() && std::isalnum(static_cast<unsigned char>(v[end]))) ++end;
      v = v.substr(0, end);
    }
    const std::string key = upper(v);
    for (std::string_view w : words)
      if (upper(w) == key) return std::string(w);
    return std::nullopt;
  };
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find_first_of("\r\n", start)) != std::string_view::npos;) {
    lines.push_back(text.substr(start, at - start));
    start = at + (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
  }
  lines.push_back(text.substr(start));
  return lines;
}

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

void walk(const fs::path& repository, const fs::path& folder, std::vector<fs::path>& files, CorpusIndex& index) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    index.notes.push_back({display_path(repository, folder), "unreadable", "directory"});
    return;
  }
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return js_name_less(a.path(), b.path());
  });
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    std::error_code type_error;
    if (entry.is_directory(type_error) && !entry.is_symlink(type_error)) {
      if (std::find(k_excluded.begin(), k_excluded.end(), name) != k_excluded.end()) continue;
      walk(repository, entry.path(), files, index);
    } else if (entry.path().extension() == ".md") {
      files.push_back(entry.path());
    }
  }
}

// The declarations of every field of `labels` (normalised), one list per label, in one pass.
// Whether `line` ends with an HTML comment whose first word is "derivation:allow-line": a
// declaration the author exempted from this reading.
bool allowed_line(std::string_view line) {
  const std::string_view trimmed = js_trim_end(line);
  if (!trimmed.ends_with("-->")) return false;
  const std::size_t open = trimmed.rfind("<!--");
  if (open == std::string_view::npos || open + 4 > trimmed.size() - 3) return false;
  std::string_view comment = js_trim(trimmed.substr(open + 4, trimmed.size() - 3 - (open + 4)));
  const std::string_view marker = "derivation:allow-line";
  return comment.starts_with(marker) &&
         (comment.size() == marker.size() ||
          js_trim_start(comment.substr(marker.size())).size() < comment.size() - marker.size());
}

template <std::size_t N>
std::array<std::vector<std::string>, N> read_header_fields(const std::vector<std::string_view>& lines,
                                                           const std::array<std::string_view, N>& labels) {
  std::array<std::vector<std::string>, N> values;
  std::string_view fence;  // the fence of the code block the walk is in, where an allow marker exempts nothing
  for (std::string_view line : lines) {
    const std::string_view lead = js_trim_start(line);
    const bool in_code = !fence.empty() || lead.starts_with("```") || lead.starts_with("~~~");
    if (!fence.empty() && lead.starts_with(fence))
      fence = {};
    else if (fence.empty() && in_code)
      fence = lead.substr(0, 3);
    if (line.find(':') == std::string_view::npos) continue;
    if (!in_code && !lead.starts_with(">") && allowed_line(line)) continue;
    std::string_view rest = js_trim_start(line);
    const bool bold = rest.starts_with("**");
    if (bold) rest.remove_prefix(2);
    const std::size_t colon = rest.find(':');
    std::string_view name = rest.substr(0, colon);
    std::string_view value = rest.substr(colon + 1);
    if (bold) {
      if (name.ends_with("**")) {
        name.remove_suffix(2);
      } else if (value.starts_with("**")) {
        value.remove_prefix(2);
      } else {
        continue;
      }
    }
    const std::string key = normalise_label(name);
    for (std::size_t i = 0; i < N; ++i)
      if (key == labels[i]) values[i].push_back(plain_value(value));
  }
  return values;
}

}  // namespace

CorpusIndex scan_derivation_corpus(const fs::path& repository, const std::vector<std::string>& roots) {
  CorpusIndex index;
  std::vector<fs::path> files;
  for (const std::string& root : roots) {
    const fs::path folder = repository / root;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    walk(repository, folder, files, index);
  }
  std::unordered_set<std::string> seen;
  std::erase_if(files, [&](const fs::path& f) { return !seen.insert(f.native()).second; });
  index.offered = files.size();
  // Reading and reading the headers of each document is independent of every other, so a few
  // threads share it; the index is then put together in walk order.
  struct Reading {
    std::optional<CorpusDocument> document;
    WalkNote note;
  };
  std::vector<Reading> readings(files.size());
  const auto read_one = [&](std::size_t i) {
    Reading& r = readings[i];
    const std::string path = display_path(repository, files[i]);
    const auto bytes = morvik::fs::read_file(files[i], k_document_limit);
    if (!bytes) {
      r.note = {path, "unreadable-file", "file"};
      return;
    }
    if (!text::is_valid_utf8(*bytes)) {
      r.note = {path, "undecodable-file", "file"};
      return;
    }
    std::string_view body = *bytes;
    while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    CorpusDocument doc;
    doc.path = path;
    static constexpr std::array<std::string_view, 5> k_labels{"CITED-AS", "LAYER", "AUTHORITY-CLASS", "STANDING",
                                                              "VERIFIED-AT"};
    auto fields = read_header_fields(split_lines(body), k_labels);
    if (!fields[0].empty()) doc.cited_as = fields[0].front();
    doc.layer = classify(std::move(fields[1]), vocabulary(k_layers, true));
    doc.authority = classify(std::move(fields[2]), vocabulary(k_authority_classes, true));
    doc.standing = classify(std::move(fields[3]), vocabulary(k_standings, false));
    if (!fields[4].empty()) doc.verified_at = fields[4].front();
    r.document = std::move(doc);
  };
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) read_one(i);
  };
  std::vector<std::thread> helpers;
  const unsigned wanted = files.size() < 64 ? 0 : std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
  for (unsigned k = 0; k < wanted; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one reads the rest
    }
  }
  work();
  for (std::thread& t : helpers) t.join();

  std::unordered_map<std::string, std::string> first_claim;
  for (Reading& r : readings) {
    if (!r.document) {
      index.notes.push_back(std::move(r.note));
      continue;
    }
    ++index.read;
    CorpusDocument& doc = *r.document;
    if (doc.cited_as) {
      const auto [at, fresh] = first_claim.emplace(*doc.cited_as, doc.path);
      if (!fresh) {
        auto found = std::find_if(index.collisions.begin(), index.collisions.end(),
                                  [&](const CorpusCollision& c) { return c.name == *doc.cited_as; });
        if (found == index.collisions.end())
          index.collisions.push_back({*doc.cited_as, {at->second, doc.path}});
        else
          found->paths.push_back(doc.path);
      }
    }
    index.documents.push_back(std::move(doc));
  }
  return index;
}

}  // namespace morvik::engine
