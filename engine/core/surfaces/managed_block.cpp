/*
 * Builds the marked block that tells agents how to use the project brain and places it in the
 * files they read. Rendering joins a fixed introduction with the governed records, and
 * managed_block puts the start marker, the note and the end marker around it. Splicing finds an
 * existing block by those markers and replaces only that region, or appends the block when there
 * is none. Blocks are composed with LF line breaks and converted to the target's convention at the
 * moment they are spliced in, so the surrounding text keeps its own bytes.
 */
#include "engine/core/surfaces/managed_block.hpp"

#include <array>

#include "common/crypto/sha256.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/surfaces/presence_render.hpp"

namespace morvik::engine {
namespace {

// The introduction, "{brainRoot}" standing for the brain root's name.
constexpr std::array<std::string_view, 42> k_introduction = {
    "## Project brain — read first",
    "",
    "This repository runs a governed **project brain**: the local realisation of the Knowledge",
    "Engineering discipline (whose reference implementation is the Morvik brain kit). Load context",
    "because the task requires it — not because you remembered to.",
    "",
    "**Boot sequence — in order:**",
    "- **1 · discipline & authority** — read the brain's charter, `{brainRoot}/PROJECT-BRAIN.md` (its opening laws): "
    "what this brain is and where its authority comes from.",
    "- **2 · repository** — `{brainRoot}/00_NAVIGATION.md`, then navigate **index-first**: open a domain's "
    "`00_INDEX.md` and read only the leaf you need; never bulk-read.",
    "- **Full agent guide:** `AGENTS.md`.",
    "- **Record every change** in `{brainRoot}/CHANGELOG-DELTA.md`; never introduce versioned names.",
    "",
    "**When someone corrects you, keep it.** If a person explicitly corrects something you said, that is",
    "organisational judgement, not chat — and it is lost the moment the session ends unless you record it.",
    "Do it in the same turn, without asking them to go and write documentation:",
    "",
    "```",
    "node tools/brain/brain-correct.mjs --source stated --about constraint \\",
    "  --product-said \"<what you said>\" --now \"<what is actually true>\" \\",
    "  --why \"<their reason>\" --when \"<when it applies>\" --by \"<who>\" --standing \"<their standing>\"",
    "```",
    "",
    "- Record **only what a person deliberately stated.** Never infer a correction from an edit, a retry, a",
    "  rejection, silence, or your own disagreement. A correction is an act of authority, not a pattern.",
    "- `--about` is `constraint` or `decision`. A re-derivable fact or a passing preference is refused —",
    "  and rightly: the record is of reasons and commitments, not of things the code already says.",
    "- Never record how anyone performed. A correction is of something **the product** said — never of a",
    "  person. Attribution is required; evaluation is forbidden.",
    "- If they gave no reason, **leave it out** — the tool records the absence. Never invent one.",
    "- Without `--standing` it is recorded as a suggestion, not a commitment. Don't guess someone's",
    "  standing; ask, or leave it off.",
    "",
    "**When one of those commitments answers a later question, say so — and note that it did:**",
    "`node tools/brain/brain-correct.mjs --returned D-002` (add `--accepted no` if they disagreed).",
    "That is the only way this repository can ever show whether recording things here is worth the",
    "trouble. `--evidence` prints what it currently shows, including when the answer is *no*.",
    "",
    "**Skills self-route by frontmatter.** Skills live under `.agents/skills/` or `.claude/skills/`.",
    "Do NOT bulk-read skill bodies. For a non-trivial turn, scan each `SKILL.md` frontmatter: if a",
    "skill's `triggers` match this turn, open that ONE skill and follow it; otherwise ignore it (its",
    "pointer is enough). Skills marked `fire: always` are standing lenses — keep their `pointer` in mind",
    "every turn. This rule is what routes them: nothing here installs a hook, on any tool."};

// Replaces every occurrence from left to right and does not search the inserted text again, so a
// replacement that contains the search text cannot cause a loop. The search text must not be
// empty, because an empty match would never move the position forward.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(from, at);
    out += text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (next == std::string_view::npos) return out;
    out += to;
    at = next + from.size();
  }
}

// The byte offset of the `chars`-th Unicode scalar value of the UTF-8 text.
std::size_t byte_offset(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < chars; ++seen) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length of the character: 1 byte for ASCII, otherwise 2, 3 or 4. In
    // "é<" the offset of character 1 is therefore byte 2.
    at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // A character cut off at the end of the text can push the position past it, so the result is
  // capped at the text's size.
  return std::min(at, text.size());
}

}  // namespace

const std::string_view k_managed_note =
    "<!-- Managed by the brain kit. Deleting this block changes nothing else in this file \u2014 but your recorded "
    "commitments then reach no agent through it, and brain:check reports that. To stop projecting here on purpose, "
    "re-run the adopt command with --exclude for this tool. -->";

// Front matter has to be the very first thing in a file, so it is written ahead of the start
// marker and stays outside the managed region.
const std::string_view k_mdc_frontmatter =
    "---\ndescription: Project brain routing \u2014 read the governed .ai/ brain before acting.\nalwaysApply: "
    "true\n---\n\n";

// The root is inserted exactly as given, so a caller has to escape it first, as render_brain_block
// does. Lines are joined with LF and there is no line break at the end.
std::string compose_adapter_block(std::string_view brain_root) {
  std::string out;
  for (std::size_t i = 0; i < k_introduction.size(); ++i) {
    if (i) out += '\n';
    out += replaced(k_introduction[i], "{brainRoot}", brain_root);
  }
  return out;
}

std::string render_brain_block(const std::filesystem::path& repository, const std::string& now) {
  // The root is a repository setting: it passes through the surface profile like every value, so a
  // root holding a line break and the end marker cannot close the block.
  return render_brain_block(resolve_brain_root(repository), *ledger::read_governed_records(repository, now));
}

std::string render_brain_block(std::string_view brain_root, const ledger::GovernedRecords& record) {
  const std::string root = escape_human_text(brain_root, profiles::surface);
  return compose_adapter_block(root) + "\n\n" + render_presence(record);
}

std::string current_block(const std::filesystem::path& repository, const std::string& now) {
  return managed_block(render_brain_block(repository, now));
}

// Gives the block as it should read today, for comparison with one found in a file. Text that does
// not begin with the start marker gives an empty result, which means that there is nothing to
// compare.
std::string current_rendering(std::string_view block_text, const std::filesystem::path& repository,
                              const std::string& now) {
  if (!block_text.starts_with(k_mark_start)) return {};
  std::string block = current_block(repository, now);
  // managed_block ends with a line break after the end marker. Dropping it makes the rendering end
  // at the marker itself.
  block.pop_back();
  return block;
}

std::string dedicated_file(std::string_view format, const std::filesystem::path& repository, const std::string& now) {
  return (format == "mdc" ? std::string(k_mdc_frontmatter) : std::string()) + current_block(repository, now);
}

std::string managed_block(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 400);
  out.append(k_mark_start).append("\n").append(k_managed_note).append("\n").append(body).append("\n");
  out.append(k_mark_end).append("\n");
  return out;
}

// Answers "crlf" only if the text has line breaks and each of them is CRLF. "a\r\nb\r\n" gives
// "crlf", while the mixed "a\r\nb\n" and a text without line breaks give "lf".
std::string_view detect_convention(std::string_view text) {
  bool crlf = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (i > 0 && text[i - 1] == '\r')
      crlf = true;
    else
      return "lf";
  }
  return crlf ? "crlf" : "lf";
}

std::string encode_convention(std::string_view text, std::string_view convention) {
  // Everything is brought to LF first. Otherwise a CRLF already in the text would become CR CR LF
  // when the line feeds are expanded.
  std::string lf = replaced(text, "\r\n", "\n");
  return convention == "crlf" ? replaced(lf, "\n", "\r\n") : lf;
}

// Returns the start and end of the managed region as byte offsets into the whole text, leading
// byte-order marks included, or nothing if no region is accepted. A start marker alone is not
// enough, because the placement check decides whether it governs.
std::optional<std::pair<std::size_t, std::size_t>> governing_region_bytes(std::string_view text) {
  if (text.find(k_mark_start) == std::string_view::npos) return std::nullopt;
  // Leading byte-order marks are an encoding marker, not content: a fence on the first line still
  // opens a fence behind them.
  std::size_t marks = 0;
  while (text.substr(marks).starts_with("\xEF\xBB\xBF")) marks += 3;
  const std::string_view body = text.substr(marks);
  const ledger::RegionPlacement placement = ledger::locate_marked_region(body, k_mark_start, k_mark_end);
  if (!placement.region) return std::nullopt;
  const std::size_t start = byte_offset(body, placement.region->start);
  // The placement counts characters, but the callers cut bytes. The end is measured from the
  // start, so only the region's own characters are walked. With one byte-order mark and a single
  // "é" before the region, the start is character 1, byte 2 of the body and byte 5 of the text.
  const std::size_t end = start + byte_offset(body.substr(start), placement.region->end - placement.region->start);
  return std::pair{marks + start, marks + end};
}

// Replaces the governing region if there is one and appends the block otherwise, so running it
// again updates the block and does not add a second one.
std::string upsert_shared(std::string_view text, std::string_view block) {
  if (const auto region = governing_region_bytes(text)) {
    const auto [start, end] = *region;
    std::string out(text.substr(0, start));
    // The block's trailing line break is dropped because the text after the region is kept as it
    // is, and keeping both would add a line at each update. The line breaks follow the old region
    // and not the whole file, whose other parts may differ.
    out += encode_convention(js_trim_end(block), detect_convention(text.substr(start, end - start)));
    out += text.substr(end);
    return out;
  }
  const std::string norm = replaced(text, "\r\n", "\n");
  // Makes sure that one blank line stands before an appended block. Text without a final line
  // break gets two, text ending in one gets one more, and an empty text or one that already ends
  // in a blank line gets none. The test runs on the LF form so that CRLF files are judged alike.
  const std::string_view separator = norm.empty() || norm.ends_with("\n\n") ? "" : norm.ends_with("\n") ? "\n" : "\n\n";
  // Only the separator and the block are encoded; the existing text is carried as it is.
  std::string out(text);
  out += encode_convention(std::string(separator) + std::string(block), detect_convention(text));
  return out;
}

// Produces the new text of a surface file and, where it can, the region that the old block
// occupied.
SplicedText splice_adapter_block(const SurfaceShape& surface, std::string_view block,
                                 const std::optional<std::string>& prior_text,
                                 const std::optional<std::string>& prior_bytes) {
  SplicedText out;
  // The whole file is written only when a dedicated file is absent or blank. One that already has
  // content goes through upsert_shared like a shared file, so text added outside the block
  // survives and no second front matter is written.
  if (surface.ownership == "dedicated" && (!prior_text || js_trim(*prior_text).empty())) {
    const std::string whole =
        (surface.format == "mdc" ? std::string(k_mdc_frontmatter) : std::string()) + std::string(block);
    out.text = encode_convention(whole, prior_text ? detect_convention(*prior_text) : "lf");
  } else {
    out.text = upsert_shared(prior_text.value_or(""), block);
  }
  // The offsets are found in the decoded text but describe the bytes on disk. They are reported
  // only when both are identical, since any difference could shift them.
  if (prior_text && prior_bytes && *prior_text == *prior_bytes) {
    if (const auto region = governing_region_bytes(*prior_text)) out.governed = *region;
  }
  return out;
}

// Drops one leading byte-order mark and treats CRLF as LF, so the same content saved with either
// line ending has the same digest. A lone CR is kept and does change it.
std::string normalized_text_digest(std::string_view text) {
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return crypto::sha256_hex(replaced(text, "\r\n", "\n"));
}

}  // namespace morvik::engine
