#pragma once
// The managed block an agent instruction file carries: its fixed markers, notice and introduction,
// the whole content of a dedicated file, how a block is put into an existing file's text in that
// file's own line endings without touching a byte outside the governed region, and the digest by
// which a written block is recognised later. Text only: writing belongs to the governed write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace morvik::engine::ledger {
struct GovernedRecords;
}

namespace morvik::engine {

inline constexpr std::string_view k_mark_start = "<!-- brain:adapter:start -->";
inline constexpr std::string_view k_mark_end = "<!-- brain:adapter:end -->";
extern const std::string_view k_managed_note;
extern const std::string_view k_mdc_frontmatter;

// The 42-line introduction for the brain root `brain_root` (".ai" unless configured), no final LF.
std::string compose_adapter_block(std::string_view brain_root);

// The brain body of `repository` at the instant `now`: the introduction for its brain root, an
// empty line, and the presence text of its decisions record.
std::string render_brain_block(const std::filesystem::path& repository, const std::string& now);
// The same body for the brain root `brain_root` (as configured, not yet escaped) and the governed
// records `record`.
std::string render_brain_block(std::string_view brain_root, const ledger::GovernedRecords& record);

// The whole block of `repository` as written into a file, with its final LF.
std::string current_block(const std::filesystem::path& repository, const std::string& now);

// The block rendered now, without its final LF, when `block_text` begins with the start marker;
// otherwise the empty text.
std::string current_rendering(std::string_view block_text, const std::filesystem::path& repository,
                              const std::string& now);

// The whole content of a dedicated surface file of `format`: the front matter for "mdc", then the
// block.
std::string dedicated_file(std::string_view format, const std::filesystem::path& repository, const std::string& now);

// The block as written into a file: start marker, notice, body, end marker, each on its own line,
// with a final LF.
std::string managed_block(std::string_view body);

// "crlf" exactly when the text has a CR LF and no lone LF; "lf" otherwise.
std::string_view detect_convention(std::string_view text);
// Every CR LF made LF; then, for "crlf", every LF made CR LF.
std::string encode_convention(std::string_view text, std::string_view convention);

// The block (with its final LF) put into `text`: in place of the governing region, in the region's
// own line endings, or appended after a separator in the file's convention. Outside the region the
// text is carried byte for byte.
std::string upsert_shared(std::string_view text, std::string_view block);

struct SurfaceShape {
  std::string format;     // "mdc" or "markdown"
  std::string ownership;  // "dedicated" or "shared"
};

struct SplicedText {
  std::string text;
  // Where the governing region stood in the prior bytes, as byte offsets; nothing when there was
  // no prior file, no region, or the bytes are not the text's own.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> governed;
};

// The new text of a surface with the block `block` (with its final LF) in it. The governed span
// comes from the region the locator reports, never from searching for its bytes, so a fenced copy
// of the block earlier in the file cannot move it.
SplicedText splice_adapter_block(const SurfaceShape& surface, std::string_view block,
                                 const std::optional<std::string>& prior_text,
                                 const std::optional<std::string>& prior_bytes);

// The governing region of `text` as byte offsets from its start marker to just past its end
// marker; nothing when no eligible pair stands in the text.
std::optional<std::pair<std::size_t, std::size_t>> governing_region_bytes(std::string_view text);

// SHA-256 of the text after one leading byte-order mark is dropped and CR LF made LF.
std::string normalized_text_digest(std::string_view text);

}  // namespace morvik::engine
