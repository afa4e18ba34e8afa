/*
 * Decides whether a Claude Code version may use connectors and words the sentence shown when it
 * may not. Version texts are cut to their first word and parsed into lists of numbers, so matching
 * and ordering go by number, not by spelling. proof_record supplies the lists that
 * gate_proof_status tests the version against, and the order of those tests decides which sentence
 * wins.
 */
#include "ide/sessions/proof_status.hpp"

#include <algorithm>
#include <charconv>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

// Has to stay text that deserialize_proven reads: proof_record dereferences the result without a
// check.
constexpr std::string_view k_built_in_record = R"({"proven": ["2.1.295"], "failed": []})";
constexpr std::uint64_t k_record_limit = 1 << 20;

// The lowest proven entry (ties: the lowest text in byte order), with its number; none when no
// entry reads.
std::optional<std::pair<std::string, ClaudeVersion>> lowest_proven(const Proven& record) {
  std::optional<std::pair<std::string, ClaudeVersion>> lowest;
  for (const std::string& entry : record.proven) {
    auto number = parse_claude_version(entry);
    if (!number) continue;
    // Equal numbers can be spelled differently: "2.1.+295" and "2.1.295" tie, and the first is
    // kept because "+" sorts before the digits.
    if (!lowest || *number < lowest->second || (*number == lowest->second && entry < lowest->first))
      lowest.emplace(entry, std::move(*number));
  }
  return lowest;
}

std::string update_note(std::string_view lowest, std::string_view here) {
  return "Morvik's safety check is proven on Claude Code " + std::string(lowest) + " and later; this computer has " +
         std::string(here) + ". Update Claude Code (claude update) to use connectors here.";
}

}  // namespace

std::string_view claude_version_word(std::string_view text) {
  text = text::trim_white_space(text);
  std::size_t end = 0;
  while (end < text.size()) {
    // Steps by whole characters, not bytes, so white space of several bytes ends the word too. The
    // result is a view into the caller's text and must not outlive it.
    const text::Utf8Char c = text::decode_utf8_at(text, end);
    if (text::is_white_space(c.value)) break;
    end += c.length;
  }
  return text.substr(0, end);
}

std::optional<ClaudeVersion> parse_claude_version(std::string_view text) {
  const std::string_view word = claude_version_word(text);
  if (word.empty()) return std::nullopt;
  ClaudeVersion parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = word.find('.', start);
    std::string_view part = word.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.starts_with('+')) part.remove_prefix(1);
    // from_chars stops quietly at the first character that is no digit, so without this check
    // "295-beta" would read as 295. An empty part, as in "2..1" or "2.1.", is refused here too.
    if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint64_t value = 0;
    if (std::from_chars(part.data(), part.data() + part.size(), value).ec != std::errc{}) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2) return std::nullopt;
  return parts;
}

bool version_listed(const std::vector<std::string>& list, const ClaudeVersion& version) {
  // An entry that does not read gives none, which never equals a version. Lengths count: "2.1"
  // does not match "2.1.0".
  return std::ranges::any_of(list, [&](const std::string& entry) { return parse_claude_version(entry) == version; });
}

Proven proof_record(const std::filesystem::path& data_folder) {
  Proven record = *deserialize_proven(k_built_in_record);
  auto bytes = fs::read_state_file(data_folder / "connections" / "_proven.json", k_record_limit);
  if (!bytes) return record;
  auto file = deserialize_proven(*bytes);
  if (!file) return record;
  // The file can only add to the built-in lists. A version it lists as failed stays proven here as
  // well, and gate_proof_status settles that by testing failed first.
  record.proven.insert(record.proven.end(), file->proven.begin(), file->proven.end());
  record.failed.insert(record.failed.end(), file->failed.begin(), file->failed.end());
  return record;
}

std::optional<std::string> gate_proof_status(const std::optional<std::string>& version_text, bool bash_found,
                                             const Proven& record) {
  if (!bash_found) {
    return "Claude Code on this computer can't run Morvik's safety check, because bash wasn't found. Install bash, "
           "or set CLAUDE_CODE_GIT_BASH_PATH to a bash, then start the helper again.";
  }
  const auto lowest = lowest_proven(record);
  const std::string lowest_text = lowest ? lowest->first : "no version yet";
  std::optional<ClaudeVersion> number;
  if (version_text) number = parse_claude_version(*version_text);
  if (!number) return update_note(lowest_text, "a version it did not say");
  const std::string version(claude_version_word(*version_text));
  if (version_listed(record.failed, *number)) {
    return "Morvik's safety check failed on Claude Code " + version +
           ", so connectors are off on it until that is fixed.";
  }
  if (version_listed(record.proven, *number)) return std::nullopt;
  // Only unlisted versions get this far. With 2.1.295 the lowest proven, 2.1.300 is told it is
  // being checked, while 2.1.200 is told to update.
  if (lowest && lowest->second < *number) {
    return "Checking this Claude Code version (" + version +
           ")\u2026 connectors are back once Morvik's safety check passes on it.";
  }
  return update_note(lowest_text, version);
}

}  // namespace morvik::ide
