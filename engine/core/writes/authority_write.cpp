/*
 * Supplies the decision and the postcondition that governed_write_file needs to rewrite a shared
 * JSON file whole. The decision parses the current text, runs the caller's merge and compares the
 * result with the leaf paths the old value had. It leaves the merged value in a local that the
 * postcondition later compares with the written bytes, so the decision has to run first.
 */
#include "engine/core/writes/authority_write.hpp"

#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/writes/record_lock.hpp"

namespace morvik::engine {
namespace {

// U+FEFF encoded as UTF-8.
constexpr std::string_view k_mark = "\xEF\xBB\xBF";

std::string joined_path(const std::vector<std::string>& path) {
  std::string out;
  // The path {"a", "b"} becomes "a › b".
  for (std::size_t i = 0; i < path.size(); ++i) out += (i ? " \u203A " : "") + path[i];
  return out;
}

// Follows keys only and does not compare values: a leaf with a new value is still present, while
// one whose parent stopped being an object is gone.
bool still_present(const JsValue& value, const std::vector<std::string>& path) {
  const JsValue* at = &value;
  for (const std::string& key : path) {
    const JsObject* object = at->object();
    if (!object) return false;
    at = object->find(key);
    if (!at) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string_view, std::string_view> split_byte_order_marks(std::string_view text) {
  std::size_t at = 0;
  while (text.substr(at).starts_with(k_mark)) at += k_mark.size();
  // Both parts are views into `text`, which has to outlive them.
  return {text.substr(0, at), text.substr(at)};
}

AuthorityWrite write_governed_authority(const std::filesystem::path& root, const std::filesystem::path& relative,
                                        const AuthorityMerge& merge, const RemovalAuthority& removal,
                                        const AuthorityWriteOptions& options) {
  AuthorityWrite out;
  std::optional<JsValue> merged;
  const auto serialised = [](const JsValue& value) { return json_stringify_pretty(value) + "\n"; };

  const DecideWrite decide = [&](const std::optional<std::string>& text) -> std::expected<WriteDecision, std::string> {
    out.removed.clear();
    // A missing or blank file has no fields to lose, so the merge starts from an empty object and
    // the survival check below is skipped. Blank text is not carried over.
    if (!text || js_trim(*text).empty()) {
      auto next = merge(JsValue(JsObject{}));
      if (!next) return std::unexpected(next.error());
      merged = std::move(*next);
      return WriteNew{.text = serialised(*merged)};
    }
    const auto [marks, body] = split_byte_order_marks(*text);
    const auto document = json::parse(body, json::Keys::keep_repeated, json::k_engine_max_depth);
    // Valid JSON with an array or a plain value at the top is refused too, since the merge works
    // from an object.
    if (!document || document->root().kind != json::Kind::object) {
      return WriteRefuse{
          "The file on disk is not valid JSON, so this run could not tell which of its contents are yours and would "
          "not replace it. Fix the file, or move it aside and re-run — with it out of the way Morvik rebuilds it "
          "from what is on disk."};
    }
    if (const auto rows = repeated_key_rows(body); !rows.empty()) {
      return WriteRefuse{
          "The file on disk declares the same key more than once. A JSON reader keeps only the last one, and "
          "rewriting the file would silently discard the earlier text you wrote, so it was refused before anything "
          "was written. Remove the duplicate key and re-run. (" +
          list_with_more(rows, 4) + ")"};
    }
    const JsValue base = js_value_of(document->root());
    auto next = merge(base);
    if (!next) return std::unexpected(next.error());
    std::vector<std::string> lost;
    for (const std::vector<std::string>& path : collect_leaf_key_paths(base)) {
      // Changing a value is left to the merge; only a vanished path needs the removal authority.
      // With no authority set, every vanished path counts as lost.
      if (still_present(*next, path)) continue;
      (removal && removal(path) ? out.removed : lost).push_back(joined_path(path));
    }
    if (!lost.empty()) {
      // The refused write drops nothing, so removals that were allowed must not be reported
      // either.
      out.removed.clear();
      return WriteRefuse{
          "This run's replacement would have dropped content the file already carried, so it was refused before "
          "anything was written. This is a fault in Morvik, not in your file. (" +
          list_with_more(lost, 8) + ")"};
    }
    merged = std::move(*next);
    // The marks were split off for parsing and go back in front, so the file keeps its leading
    // bytes.
    return WriteNew{.text = std::string(marks) + serialised(*merged)};
  };

  const Postcondition reads_back =
      [&](std::string_view bytes) -> std::expected<std::optional<std::string>, std::string> {
    const std::string decoded = text::lossy_utf8(bytes);
    const auto parsed = js_parse(split_byte_order_marks(decoded).second);
    if (!parsed)
      return std::optional<std::string>("the written file does not read back as JSON (it could not be parsed)");
    // Both sides are serialised the same compact way, so indentation cannot cause a mismatch.
    if (merged && json_stringify(*parsed) != json_stringify(*merged))
      return std::optional<std::string>("the written file does not read back as the value this run merged");
    return std::optional<std::string>();
  };

  out.result = governed_write_file(root, relative, decide,
                                   {.custody = options.custody,
                                    .write_class = "whole-file-governed-authority",
                                    .postcondition = reads_back,
                                    .dry_run = options.dry_run,
                                    .still_owned = options.still_owned});
  const std::string& state = out.result.state;
  // Moved out only after the write has ended, because the postcondition reads `merged` while it
  // runs.
  if (state == "planned" || state == "unchanged" || state == "verified") out.merged = std::move(merged);
  return out;
}

}  // namespace morvik::engine
