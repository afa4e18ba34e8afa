/*
 * Checks an extension pack, held in memory or in a folder, and gathers its files and content hash
 * into a `CheckedPack`. `component_check` drives it: the manifest is read and parsed first, then
 * the program, themes, skills and agent profiles are judged, and then panel entries and assets are
 * collected. Files are fetched through `read_pack_member`, which hides where the pack lives.
 * Checks return an optional sentence, empty when nothing is wrong, and the first one given ends
 * the run as a refusal. The hash comes last because it covers the files gathered before it.
 */
#include "extensions-model/validation/pack_check.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "common/crypto/sha256.hpp"
#include "common/fs/inside_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/spawn_rule.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {
namespace {

// Limits in bytes for files read from a folder. The component limit also applies to a program held
// in memory, through `check_component`.
constexpr std::uint64_t k_manifest_limit = 256 * 1024;
constexpr std::uint64_t k_component_limit = 32ull << 20;
constexpr std::uint64_t k_file_limit = 512 * 1024;
constexpr std::size_t k_most_assets = 512;

using Refusal = std::unexpected<std::string>;

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// The name as it stands inside the folder: leading separators dropped, then refused when it names
// a drive (the folder helper refuses "..", and reaching outside through links).
std::expected<std::filesystem::path, std::string> resolve_member(const std::filesystem::path& folder,
                                                                 std::string_view name) {
  // Dropping the leading separators makes "/a/b" mean "a/b" under the folder, so it is not taken
  // as an absolute path.
  std::string_view rel = name;
  while (!rel.empty() && (rel.front() == '/' || rel.front() == '\\')) rel.remove_prefix(1);
  // Setting bit 0x20 folds ASCII capitals to small letters, so "C:" (0x43 becomes 0x63) and "c:"
  // are both seen as drives.
  const bool drive = rel.size() >= 2 && rel[1] == ':' && ((rel[0] | 0x20) >= 'a' && (rel[0] | 0x20) <= 'z');
  std::size_t start = 0;
  bool climbs = false;
  // The loop runs one step past the end so that the last segment is tested even without a
  // separator after it. Whole segments are compared: "a/../b" climbs, "a..b" does not.
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == '/' || rel[i] == '\\') {
      climbs = climbs || rel.substr(start, i - start) == "..";
      start = i + 1;
    }
  }
  if (drive || climbs) return std::unexpected(std::string(rel) + " is outside the folder");
  return fs::resolve_inside_folder(folder, rel);
}

std::expected<std::string, std::string> read_folder_member(const std::filesystem::path& folder, std::string_view name) {
  const std::string shown(name);
  auto path = resolve_member(folder, name);
  if (!path) return Refusal("The pack's " + shown + " cannot be read: " + path.error() + ".");
  std::error_code ec;
  // `symlink_status` describes the link itself, whereas `status` would follow it and report the
  // target, and the test for links below would never match.
  const auto status = std::filesystem::symlink_status(*path, ec);
  if (ec || !std::filesystem::exists(status)) return Refusal("The pack has no " + shown + ".");
  if (std::filesystem::is_directory(status) || std::filesystem::is_symlink(status))
    return Refusal("The pack's " + shown + " is a link or a folder; a pack holds only plain files.");
  // The name picks the limit: 256 KB for the manifest, 32 MiB for a name ending in ".wasm" and 512
  // KB for the rest. The ending is matched with its case.
  const std::uint64_t limit = name == "manifest.json"   ? k_manifest_limit
                              : name.ends_with(".wasm") ? k_component_limit
                                                        : k_file_limit;
  // Asking for the size first lets the refusal state it without loading the file. A failed query
  // is not fatal here, since the read below reports its own error.
  const auto size = std::filesystem::file_size(*path, ec);
  if (!ec && size > limit)
    return Refusal("The pack's " + shown + " is " + std::to_string(size / 1024) + " KB, more than the " +
                   std::to_string(limit / 1024) + " KB a pack's file may be.");
  // The limit is passed again because the file may have grown since its size was taken, or the
  // size may not have been known.
  auto bytes = fs::read_file(*path, limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::too_large)
      return Refusal("The pack's " + shown + " is more than the " + std::to_string(limit / 1024) +
                     " KB a pack's file may be.");
    return Refusal("The pack's " + shown + " cannot be read (" + bytes.error().reason + ").");
  }
  return std::move(*bytes);
}

// The lines of a text, each without its "\n" and a "\r" before it.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The result has at least one line, even for an empty text, and the callers count on that when
  // they use `lines[0]`. "a\r\nb" gives "a" and "b"; "a\n" gives "a" and an empty line.
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// Blanks after the dashes are allowed, blanks before them are not.
bool is_fence(std::string_view line) { return text::trim_white_space_end(line) == "---"; }

// Quotes are taken off both ends one by one without pairing them, so a text made of nothing but
// quotes becomes empty.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '\'' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\'' || s.back() == '"')) s.remove_suffix(1);
  return s;
}

// A capability that can never be granted, and the reason that ends up in the refusal.
// `check_profile` matches `name` whole or followed by ":".
struct Forbidden {
  std::string_view name;
  std::string_view reason;
};

constexpr std::string_view k_accounts =
    "the person's accounts and each vendor's sign-in stay with the vendor; the host never holds a key";
constexpr std::string_view k_inbox = "only the person answers the inbox; an extension can ask, never answer for them";
constexpr std::string_view k_secrets = "environment secrets and credentials are never visible to an extension";
// Rows that share a reason point at the same text. "inbox:approve" and "inbox:answer" are listed
// in full, so these rows leave other "inbox:" capabilities alone.
constexpr std::array<Forbidden, 12> k_forbidden = {{
    {"accounts", k_accounts},
    {"credentials", k_accounts},
    {"keys", k_accounts},
    {"sign-in", k_accounts},
    {"inbox:approve", k_inbox},
    {"inbox:answer", k_inbox},
    {"session:token", "a session's key is that session's alone"},
    {"extensions", "one extension never reaches another's data"},
    {"secrets", k_secrets},
    {"environment", k_secrets},
    {"env", k_secrets},
    {"home",
     "the person's home folder is never an extension's; files are reached only inside a repository or its own data "
     "folder"},
}};

// Stops at the first fault, going through each theme's dark values before its light ones. The
// token's name is judged before its value, so an unknown token is reported as such whatever it is
// set to.
std::optional<std::string> check_themes(const Manifest& manifest, const HostProfile& host) {
  for (const Theme& theme : manifest.contributes.themes) {
    // The pairs hold pointers, so the two maps are walked in place and not copied.
    for (auto [look, tokens] :
         {std::pair<std::string_view, const std::map<std::string, std::string>*>{"dark", &theme.tokens.dark},
          {"light", &theme.tokens.light}}) {
      for (const auto& [token, value] : *tokens) {
        if (std::find(host.theme_tokens.begin(), host.theme_tokens.end(), token) == host.theme_tokens.end())
          return "The theme " + theme.name + " sets " + token + " for " + std::string(look) +
                 ", which is not one of its host's variables, so no theme can set it (not-a-frame-token).";
        if (auto reason = check_theme_value(value))
          return "The theme " + theme.name + " sets " + token + " for " + std::string(look) + " to \"" + value +
                 "\", and " + *reason + "; a theme sets token values and nothing else (unsafe-value).";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_skill(std::string_view path, std::string_view text) {
  if (!text::is_valid_utf8(text)) return "The skill " + std::string(path) + " is not text (UTF-8).";
  const auto lines = lines_of(text);
  // The opening fence must be the very first line, and a second one may come anywhere after it. A
  // text that is just "---" has no closing fence and is refused.
  const bool fenced =
      is_fence(lines[0]) && std::any_of(lines.begin() + 1, lines.end(), [](std::string_view l) { return is_fence(l); });
  if (!fenced)
    return "The skill " + std::string(path) +
           " has no frontmatter: an agent routes to a skill by the --- fenced lines at its top.";
  return std::nullopt;
}

// Reads the "key: value" lines at the top of an agent profile and refuses it when its capabilities
// name something in `k_forbidden`. Text after the closing fence is not looked at.
std::optional<std::string> check_profile(std::string_view path, std::string_view text) {
  if (!text::is_valid_utf8(text)) return "The agent profile " + std::string(path) + " is not text (UTF-8).";
  const auto lines = lines_of(text);
  std::vector<std::pair<std::string, std::string_view>> pairs;
  if (is_fence(lines[0])) {
    for (std::size_t i = 1; i < lines.size() && !is_fence(lines[i]); ++i) {
      // The split is at the first colon, so "capabilities: inbox:answer" keeps "inbox:answer"
      // whole as the value. Lines without a colon are passed over.
      const std::size_t colon = lines[i].find(':');
      if (colon == std::string_view::npos) continue;
      // Keys are put in lower case, so "Capabilities" is found as well. The values are views into
      // `text`, which must outlive `pairs`.
      pairs.emplace_back(text::to_lower(text::trim_white_space(lines[i].substr(0, colon))),
                         strip_quotes(text::trim_white_space(lines[i].substr(colon + 1))));
    }
  }
  // Covers both a text without an opening fence and one whose fenced lines hold no colon.
  if (pairs.empty())
    return "The agent profile " + std::string(path) +
           " has no frontmatter: a profile says what it is in the --- fenced lines at its top, and the IDE reads it "
           "from there.";
  const auto found = std::find_if(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == "capabilities"; });
  // A profile that names no capabilities has nothing more to judge.
  if (found == pairs.end()) return std::nullopt;
  // With the square brackets dropped, "[a, b]" and "a, b" are read alike.
  std::string_view list = found->second;
  while (list.starts_with('[')) list.remove_prefix(1);
  while (list.ends_with(']')) list.remove_suffix(1);
  while (true) {
    const std::size_t comma = list.find(',');
    // Each entry loses its blanks and then its quotes, so `"env"` is compared as env. An entry
    // left empty, as after a trailing comma, is skipped.
    const std::string_view capability = strip_quotes(text::trim_white_space(list.substr(0, comma)));
    if (!capability.empty()) {
      for (const auto& row : k_forbidden) {
        // The ":" test keeps the match to whole words: "env:PATH" falls under "env", while
        // "environment" does not, because an "i" follows the first three letters, and is caught by
        // its own row.
        if (capability == row.name || (capability.starts_with(row.name) && capability.size() > row.name.size() &&
                                       capability[row.name.size()] == ':'))
          return "The agent profile " + std::string(path) + " says it may use \"" + std::string(capability) +
                 "\", which can never be granted: " + std::string(row.reason) + ". Nothing was installed.";
      }
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

// Finds at most one reason to refuse the program and wraps it in a sentence. It dereferences
// `manifest.entry`, so the caller must have made sure that there is one.
std::optional<std::string> check_component(const Manifest& manifest, std::string_view bytes,
                                           const ComponentInspector& inspect) {
  std::optional<std::string> reason;
  // Size comes first so that the inspector is never run on an oversized component. When no
  // inspector is given, size is the sole test.
  if (bytes.size() > k_component_limit) {
    reason = "its component is larger than 32 MiB";
  } else if (inspect) {
    auto facts = inspect({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!facts) {
      reason = "it is not a WebAssembly component this host can run (" + facts.error() + ")";
    } else if (facts->core_module) {
      reason = "it is a core WebAssembly module, not a component; make it one against the extension interface";
    } else {
      // The names that do not start with "morvik:extension/", which is 17 characters long, are
      // gathered into one list, so the author sees them together and not one at each attempt.
      std::string refused;
      for (const auto& name : facts->imports)
        if (!(name.size() >= 17 && name.starts_with("morvik:extension/")))
          refused += (refused.empty() ? "" : ", ") + name;
      if (!refused.empty()) reason = "it imports what this host does not give a program: " + refused;
    }
  }
  if (!reason) return std::nullopt;
  return manifest.name + "'s program " + *manifest.entry + " was refused: " + *reason + ".";
}

bool is_asset(const Manifest& manifest, std::string_view name) {
  // One matching pattern is enough, and a manifest without assets selects nothing.
  return std::any_of(manifest.assets.begin(), manifest.assets.end(),
                     [&](const std::string& pattern) { return argument_glob_match(pattern, name); });
}

// The plain files of the folder that the manifest's assets select, links and what lies behind them
// passed over.
std::expected<std::vector<std::string>, std::string> folder_assets(const std::filesystem::path& root,
                                                                   const Manifest& manifest) {
  std::vector<std::string> assets;
  // A stack of folders still to visit, as paths relative to `root`; the empty string is the root
  // itself. Using a list instead of recursion keeps the depth of the folders off the call stack.
  std::vector<std::string> folders = {""};
  while (!folders.empty()) {
    // The name is moved out before the pop, which destroys the element it came from.
    const std::string rel = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(rel.empty() ? root : root / rel, ec);
    if (ec) return Refusal("The pack's " + rel + " cannot be read (" + error_text(ec) + ").");
    std::vector<std::string> below;
    // `increment` reports through `ec` instead of throwing. On an error the iterator becomes the
    // end iterator and the loop stops as if the folder were finished, so `ec` must be tested after
    // the loop.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Paths are joined with "/" on every platform, so the patterns and the names in the hash do
      // not depend on the platform's separator.
      const std::string path = rel.empty() ? name : rel + "/" + name;
      std::error_code status_error;
      // The link itself is examined, so a link to a folder is skipped here and never entered. This
      // also keeps a link that points back up from making the walk endless.
      const auto status = it->symlink_status(status_error);
      if (status_error || std::filesystem::is_symlink(status)) continue;
      if (std::filesystem::is_directory(status)) {
        below.push_back(path);
        continue;
      }
      // The manifest at the root is left out because the pack carries its text separately. A file
      // such as "sub/manifest.json" is treated like the others.
      if (!std::filesystem::is_regular_file(status) || path == "manifest.json" || !is_asset(manifest, path)) continue;
      // Tested before adding, so exactly 512 assets are accepted and the next match is refused.
      if (assets.size() == k_most_assets)
        return Refusal("The pack's assets are more than 512 files; a pack is smaller than that.");
      assets.push_back(path);
    }
    if (ec) return Refusal("The pack's " + rel + " cannot be read (" + error_text(ec) + ").");
    // Subfolders are pushed in reverse so that the stack gives them back in the order they were
    // listed.
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
  return assets;
}

}  // namespace

std::expected<std::string, std::string> read_pack_member(const PackSource& source, std::string_view name) {
  // In-memory files are found by their exact name and copied out. A folder goes through the path
  // and size checks of `read_folder_member`.
  if (const auto* files = std::get_if<PackFiles>(&source)) {
    const auto found = files->find(std::string(name));
    if (found == files->end()) return Refusal("The pack has no " + std::string(name) + ".");
    return found->second;
  }
  return read_folder_member(std::get<std::filesystem::path>(source), name);
}

std::expected<CheckedPack, std::string> component_check(const PackSource& source, const HostProfile& host,
                                                        const ComponentInspector& inspect) {
  auto text = read_pack_member(source, "manifest.json");
  if (!text) return Refusal(text.error());
  if (!text::is_valid_utf8(*text)) return Refusal("The pack's manifest.json is not text (UTF-8).");
  auto verdict = parse_manifest_text(*text, host);
  if (!verdict) {
    std::vector<std::string> shown;
    std::string joined;
    for (const auto& p : verdict.error()) {
      std::string line = p.message + " (" + std::string(problem_kind_text(p.kind)) + ")";
      // The kind is part of the compared line, so the same sentence with two different kinds is
      // shown twice, and with one kind once.
      if (std::find(shown.begin(), shown.end(), line) != shown.end()) continue;
      joined += (joined.empty() ? "" : " ") + line;
      shown.push_back(std::move(line));
    }
    return Refusal("The pack was refused: " + joined);
  }
  CheckedPack pack{std::move(*verdict), std::move(*text), {}, {}};
  // `verdict` and `text` have been moved from by now, so what follows must use the copies inside
  // `pack`.
  const Manifest& m = pack.manifest;
  if (m.entry && m.is_program()) {
    auto bytes = read_pack_member(source, *m.entry);
    if (!bytes) return Refusal(bytes.error());
    if (auto refusal = check_component(m, *bytes, inspect)) return Refusal(*refusal);
    // The bytes that were checked are the bytes kept, moved into the pack after they pass, so the
    // program is not read a second time.
    pack.files[*m.entry] = std::move(*bytes);
  }
  // Needs no file from the pack, since theme values stand in the manifest itself.
  if (auto refusal = check_themes(m, host)) return Refusal(*refusal);
  for (const Skill& skill : m.contributes.skills) {
    auto bytes = read_pack_member(source, skill.path);
    if (!bytes) return Refusal(bytes.error());
    if (auto refusal = check_skill(skill.path, *bytes)) return Refusal(*refusal);
    pack.files[skill.path] = std::move(*bytes);
  }
  for (const AgentProfile& profile : m.contributes.profiles) {
    auto bytes = read_pack_member(source, profile.path);
    if (!bytes) return Refusal(bytes.error());
    if (auto refusal = check_profile(profile.path, *bytes)) return Refusal(*refusal);
    pack.files[profile.path] = std::move(*bytes);
  }
  // Panel entries go in whether or not an asset pattern selects them, so a pack that lacks one is
  // refused by the read below.
  std::vector<std::string> candidates;
  for (const Panel& panel : m.contributes.panels) candidates.push_back(panel.entry);
  std::vector<std::string> assets;
  if (const auto* files = std::get_if<PackFiles>(&source)) {
    for (const auto& [name, bytes] : *files)
      if (name != "manifest.json" && is_asset(m, name)) assets.push_back(name);
  } else if (!m.assets.empty()) {
    auto found = folder_assets(std::get<std::filesystem::path>(source), m);
    if (!found) return Refusal(found.error());
    assets = std::move(*found);
  }
  // The order in which a folder lists its entries is not defined. Sorting makes the order of
  // reading, and so the first failure reported, the same on each run.
  std::sort(assets.begin(), assets.end());
  candidates.insert(candidates.end(), assets.begin(), assets.end());
  for (const auto& name : candidates) {
    // A program, skill or profile may also match an asset pattern, and a panel's entry may be an
    // asset too. Skipping names already held keeps the bytes that were checked and avoids reading
    // them again.
    if (pack.files.contains(name)) continue;
    auto bytes = read_pack_member(source, name);
    if (!bytes) return Refusal(bytes.error());
    pack.files[name] = std::move(*bytes);
  }
  pack.pack_hash = pack_content_hash(pack.manifest_text, pack.files);
  return pack;
}

std::expected<CheckedPack, std::string> check_bundle_files(std::string_view manifest, PackFiles files,
                                                           const HostProfile& host, const ComponentInspector& inspect) {
  // The manifest passed in replaces a "manifest.json" that `files` may already hold.
  files["manifest.json"] = std::string(manifest);
  return component_check(PackSource(std::move(files)), host, inspect);
}

// Hashes one stream in which each file is its name, a NUL, its length in 8 bytes and then its
// content, starting with the manifest. The length marks where the content ends, so moving bytes
// from one file to the next changes the stream. The layout and the order in which `files` is
// walked are part of the result: changing either gives the same pack another hash.
std::string pack_content_hash(std::string_view manifest_text, const PackFiles& files) {
  std::string stream;
  auto append = [&](std::string_view name, std::string_view bytes) {
    stream += name;
    stream.push_back('\0');
    const std::uint64_t n = bytes.size();
    // The lowest byte goes first whatever the machine's own byte order: 300 is 0x12C and is
    // written as 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) stream.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    stream += bytes;
  };
  append("manifest.json", manifest_text);
  for (const auto& [name, bytes] : files) append(name, bytes);
  return "sha256:" + crypto::sha256_hex(stream);
}

// Returns why a theme value is refused, or nothing when it may be used. It looks in turn at the
// length, the characters, the functions with their brackets, and the quotes.
std::optional<std::string> check_theme_value(std::string_view raw) {
  const std::string_view value = text::trim_white_space(raw);
  // Length is counted in characters after trimming, so a value made of blanks counts as 0 and is
  // refused.
  const std::size_t length = character_count(value);
  if (length < 1 || length > 200) return "a token's value has words, at most 200 characters";
  for (std::size_t i = 0; i < value.size();) {
    // Whole characters are decoded so that the message can quote the offending one in full and not
    // just one of its bytes.
    const auto c = text::decode_utf8_at(value, i);
    const char32_t ch = c.value;
    // The test below 0x80 must come before the cast to `char`, which keeps just the low byte:
    // U+0123 would turn into 0x23, "#", and pass. The list has no ";", ":" or braces, so a value
    // cannot end its own declaration and begin another.
    const bool ok =
        (ch < 0x80) && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        std::string_view(" #.,%()+-/_\"'").find(static_cast<char>(ch)) != std::string_view::npos);
    if (!ok)
      return "\"" + std::string(value.substr(i, c.length)) + "\" has no place in a colour, a size or a font name";
    i += c.length;
  }
  static constexpr std::array<std::string_view, 18> functions = {"rgb",
                                                                 "hsl",
                                                                 "hwb",
                                                                 "lab",
                                                                 "lch",
                                                                 "min",
                                                                 "max",
                                                                 "var",
                                                                 "rgba",
                                                                 "hsla",
                                                                 "calc",
                                                                 "oklab",
                                                                 "oklch",
                                                                 "clamp",
                                                                 "color-mix",
                                                                 "conic-gradient",
                                                                 "linear-gradient",
                                                                 "radial-gradient"};
  // Holds the run of name characters just before the current one, in lower case, so that "RGB(" is
  // looked up as "rgb". Another character empties it, which is why "rgb (" with a blank and a bare
  // "(" inside calc are both refused.
  std::string word;
  int depth = 0;
  for (char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (c == '(') {
      if (word.empty()) return "a bracket belongs to a function, such as rgb( or var(";
      if (std::find(functions.begin(), functions.end(), word) == functions.end())
        return word + "( is not a function a theme may use";
      ++depth;
      word.clear();
    } else if (c == ')') {
      // Testing at each step catches ")(" although its brackets balance in number. For "rgb(1,2)"
      // the depth goes to 1 and back to 0.
      if (--depth < 0) return "a bracket is closed that was never opened";
      word.clear();
    } else {
      word.clear();
    }
  }
  if (depth > 0) return "a bracket is left open";
  // Each kind of quote is counted by itself and must come out even, so a value opened with one
  // kind and closed with the other is refused.
  if (std::count(value.begin(), value.end(), '"') % 2 != 0 || std::count(value.begin(), value.end(), '\'') % 2 != 0)
    return "a quote is left open";
  return std::nullopt;
}

}  // namespace morvik::extensions
