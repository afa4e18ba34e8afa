#include "engine/core/setup/import_scan.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <unordered_map>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/setup/kit_files.hpp"

namespace morvik::engine {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t k_largest_module = std::uint64_t{4} << 20;

bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The length of the white-space character at `at`, 0 when there is none.
std::size_t space_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const text::Utf8Char c = text::decode_utf8_at(text, at);
  return is_js_whitespace(c.value) ? c.length : 0;
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (const std::size_t n = space_at(text, at)) at += n;
  return at;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// A quoted specifier at `at`: a quote, one or more characters that are not quotes, a quote.
std::optional<std::pair<std::string, std::size_t>> quoted_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || !is_quote(text[at])) return std::nullopt;
  std::size_t end = at + 1;
  while (end < text.size() && !is_quote(text[end])) ++end;
  if (end >= text.size() || end == at + 1) return std::nullopt;
  return std::pair{std::string(text.substr(at + 1, end - at - 1)), end + 1};
}

bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  return text.substr(at, word.size()) == word;
}

// Whether a keyword may start at `at`: the text's start, or after one white space, ";" or "}".
bool statement_start(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char before = text[at - 1];
  if (before == ';' || before == '}') return true;
  // The one white-space character before: step back over a UTF-8 sequence.
  std::size_t start = at - 1;
  while (start > 0 && text::is_utf8_continuation(text[start])) --start;
  return space_at(text, start) == at - start;
}

bool boundary_at(std::string_view text, std::size_t at) {
  const bool before = at > 0 && is_word(text[at - 1]);
  const bool after = at < text.size() && is_word(text[at]);
  return before != after;
}

// `import … from "x"` and `export … from "x"`: the shortest run without ";" or a quote.
std::optional<std::string> from_form(std::string_view text, std::size_t at) {
  std::size_t p;
  if (word_at(text, at, "import"))
    p = at + 6;
  else if (word_at(text, at, "export"))
    p = at + 6;
  else
    return std::nullopt;
  if (!statement_start(text, at) || (p < text.size() && is_word(text[p]))) return std::nullopt;
  for (std::size_t q = p; q < text.size(); ++q) {
    if (text[q] == ';' || is_quote(text[q])) return std::nullopt;
    if (boundary_at(text, q) && word_at(text, q, "from")) {
      if (auto spec = quoted_at(text, skip_spaces(text, q + 4))) return spec->first;
    }
  }
  return std::nullopt;
}

std::optional<std::string> bare_form(std::string_view text, std::size_t at) {
  if (!word_at(text, at, "import") || !statement_start(text, at)) return std::nullopt;
  if (auto spec = quoted_at(text, skip_spaces(text, at + 6))) return spec->first;
  return std::nullopt;
}

std::optional<std::string> dynamic_form(std::string_view text, std::size_t at) {
  if (!word_at(text, at, "import") || !boundary_at(text, at)) return std::nullopt;
  std::size_t p = skip_spaces(text, at + 6);
  if (p >= text.size() || text[p] != '(') return std::nullopt;
  auto spec = quoted_at(text, skip_spaces(text, p + 1));
  if (!spec) return std::nullopt;
  p = skip_spaces(text, spec->second);
  if (p >= text.size() || text[p] != ')') return std::nullopt;
  return spec->first;
}

// The specifiers of each form, in text order: `import … from` and `export … from`, bare imports,
// and literal dynamic imports.
struct Specifiers {
  std::vector<std::string> from, bare, dynamic;
};

Specifiers specifiers_of(std::string_view text) {
  Specifiers out;
  // A match always begins at "import" or "export", so only those places are tried.
  std::size_t next_import = text.find("import"), next_export = text.find("export");
  while (next_import != std::string_view::npos || next_export != std::string_view::npos) {
    const std::size_t at = std::min(next_import, next_export);
    if (auto spec = from_form(text, at)) out.from.push_back(std::move(*spec));
    if (at == next_import) {
      if (auto spec = bare_form(text, at)) out.bare.push_back(std::move(*spec));
      if (auto spec = dynamic_form(text, at)) out.dynamic.push_back(std::move(*spec));
      next_import = text.find("import", at + 1);
    } else {
      next_export = text.find("export", at + 1);
    }
  }
  return out;
}

bool is_script(std::string_view path) {
  return path.ends_with(".mjs") || path.ends_with(".cjs") || path.ends_with(".js");
}

}  // namespace

std::string strip_comments(std::string_view text) {
  std::string stripped;
  for (std::size_t at = 0;;) {
    const std::size_t open = text.find("/*", at);
    const std::size_t close = open == std::string_view::npos ? open : text.find("*/", open + 2);
    if (close == std::string_view::npos) {
      stripped.append(text.substr(at));
      break;
    }
    stripped.append(text.substr(at, open - at));
    at = close + 2;
  }
  std::string out;
  std::string_view rest = stripped;
  for (bool first = true;; first = false) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view lead = js_trim_start(line);
    if (!first) out += '\n';
    if (!lead.starts_with("//") && !lead.starts_with('*')) out.append(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return out;
}

struct ImportCache::State {
  struct Import {
    std::uint32_t module;
    bool is_static;
  };
  struct Module {
    std::string path;
    std::optional<bool> exists;
    // Nothing until the file is read; then its relative modules inside the repository in scan
    // order, or none when it could not be read.
    std::optional<std::optional<std::vector<Import>>> imports;
    std::uint64_t visited_by = 0;
  };
  // A deque keeps each module where it is, so the index may name modules by their own path text.
  std::deque<Module> modules;
  std::unordered_map<std::string_view, std::uint32_t> index;
  std::uint64_t scans = 0;
  std::vector<std::uint32_t> queue;

  std::uint32_t intern(std::string path) {
    if (const auto at = index.find(path); at != index.end()) return at->second;
    const auto number = static_cast<std::uint32_t>(modules.size());
    modules.push_back({.path = std::move(path)});
    index.emplace(modules.back().path, number);
    return number;
  }
};

ImportCache::ImportCache() : state_(std::make_unique<State>()) {}
ImportCache::~ImportCache() = default;

namespace {

using ScanState = ImportCache::State;

// A path holding a NUL names no file: the system would stop reading the name at the NUL and look at
// another file.
bool nameable(std::string_view path) { return path.find('\0') == std::string_view::npos; }

bool module_exists(ScanState::Module& module) {
  if (!module.exists) {
    std::error_code ec;
    module.exists = nameable(module.path) && fs::exists(fs::path(module.path), ec);
  }
  return *module.exists;
}

std::optional<std::vector<ScanState::Import>> imports_of(ScanState& state, std::string_view file,
                                                         std::string_view root) {
  if (!nameable(file)) return std::nullopt;
  const auto bytes = morvik::fs::read_file(fs::path(file), k_largest_module);
  if (!bytes) return std::nullopt;
  std::string decoded;
  std::string_view source = *bytes;
  if (!text::is_valid_utf8(source)) source = decoded = text::lossy_utf8(source);
  const std::string text = strip_comments(source);
  const std::string folder = path_dir_name(file);
  std::vector<ScanState::Import> out;
  const auto add = [&](const std::vector<std::string>& specifiers, bool is_static) {
    for (const std::string& spec : specifiers) {
      if (!spec.starts_with('.')) continue;
      std::string module = resolve_path_text(folder, spec);
      // A module outside the repository is neither read nor reported.
      if (escapes_repository(relative_path(root, module))) continue;
      out.push_back({state.intern(std::move(module)), is_static});
    }
  };
  const Specifiers found = specifiers_of(text);
  add(found.from, true);
  add(found.bare, true);
  add(found.dynamic, false);
  return out;
}

}  // namespace

bool path_exists(ImportCache& cache, std::string_view path) {
  ScanState& state = cache.state();
  return module_exists(state.modules[state.intern(std::string(path))]);
}

ImportScan unresolved_imports(std::string_view entry, std::string_view repository, std::size_t budget,
                              ImportCache* cache) {
  ImportScan scan;
  ImportCache own;
  ScanState& state = cache ? cache->state() : own.state();
  const std::string root = resolve_path_text(repository, "");
  const std::uint64_t scan_number = ++state.scans;
  std::vector<std::uint32_t>& queue = state.queue;
  queue.assign(1, state.intern(resolve_path_text(entry, "")));
  for (std::size_t next = 0; next < queue.size() && budget > 0; --budget) {
    ScanState::Module& file = state.modules[queue[next++]];
    if (file.visited_by == scan_number) continue;
    file.visited_by = scan_number;
    if (!file.imports) file.imports = imports_of(state, file.path, root);
    if (!*file.imports) {
      if (!scan.static_missing) scan.static_missing = file.path;
      continue;
    }
    for (const ScanState::Import& m : **file.imports) {
      ScanState::Module& module = state.modules[m.module];
      std::optional<std::string>& missing = m.is_static ? scan.static_missing : scan.dynamic_missing;
      if (!module_exists(module)) {
        if (!missing) missing = module.path;
      } else if (is_script(module.path)) {
        queue.push_back(m.module);
      }
    }
  }
  return scan;
}

}  // namespace morvik::engine
