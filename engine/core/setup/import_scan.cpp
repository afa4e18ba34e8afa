#include "engine/core/setup/import_scan.hpp"

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"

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

bool is_script(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.ends_with(".mjs") || name.ends_with(".cjs") || name.ends_with(".js");
}

bool inside(const fs::path& path, const fs::path& repository) {
  const fs::path relative = path.lexically_relative(repository);
  return !relative.empty() && *relative.begin() != "..";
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

namespace {

std::optional<std::vector<ModuleImport>> imports_of(const fs::path& file, const fs::path& root) {
  const auto bytes = morvik::fs::read_file(file, k_largest_module);
  if (!bytes) return std::nullopt;
  const std::string text = strip_comments(text::lossy_utf8(*bytes));
  const fs::path folder = file.parent_path();
  std::vector<ModuleImport> out;
  const auto add = [&](const std::vector<std::string>& specifiers, bool is_static) {
    for (const std::string& spec : specifiers) {
      if (!spec.starts_with('.')) continue;
      fs::path module = (folder / spec).lexically_normal();
      if (module.filename().empty()) module = module.parent_path();
      // A module outside the repository is neither read nor reported.
      if (!inside(module, root)) continue;
      std::error_code ec;
      const bool exists = fs::exists(module, ec);
      out.push_back({module, is_static, exists, exists && is_script(module)});
    }
  };
  const Specifiers found = specifiers_of(text);
  add(found.from, true);
  add(found.bare, true);
  add(found.dynamic, false);
  return out;
}

}  // namespace

ImportScan unresolved_imports(const fs::path& entry, const fs::path& repository, std::size_t budget,
                              ImportCache* cache) {
  ImportScan scan;
  // The queue and the visited set name files by text that outlives the walk: the entry's, or a
  // module's in the cache (whose elements stay where they are).
  const std::string first = entry.lexically_normal().native();
  std::deque<std::string_view> queue{first};
  std::unordered_set<std::string_view> visited;
  const fs::path root = repository.lexically_normal();
  ImportCache own;
  ImportCache& known = cache ? *cache : own;
  while (!queue.empty() && budget > 0) {
    const std::string_view file = queue.front();
    queue.pop_front();
    --budget;
    if (!visited.insert(file).second) continue;
    auto at = known.find(file);
    if (at == known.end()) at = known.emplace(std::string(file), imports_of(fs::path(file), root)).first;
    if (!at->second) {
      if (!scan.static_missing) scan.static_missing = fs::path(file);
      continue;
    }
    for (const ModuleImport& m : *at->second) {
      std::optional<fs::path>& missing = m.is_static ? scan.static_missing : scan.dynamic_missing;
      if (!m.exists) {
        if (!missing) missing = m.module;
      } else if (m.script) {
        queue.push_back(m.module.native());
      }
    }
  }
  return scan;
}

}  // namespace morvik::engine
