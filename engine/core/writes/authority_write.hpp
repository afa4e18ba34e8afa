#pragma once
// Whole-file writes of a JSON file the engine shares with the person (the install stamp): the
// system owns its shape and some fields, the person the rest. There is no region to bound, so before
// the file is rewritten whole the write proves that the file on disk reads as one unambiguous JSON
// object, that every field it carried survives the merge unless an authority allowed its removal,
// and that what was written reads back as exactly the merged value.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/writes/governed_file_write.hpp"

namespace morvik::engine {

struct AuthorityWrite {
  GovernedWriteResult result;
  // The leaf paths the removal authority let the merge drop, segments joined by " › ".
  std::vector<std::string> removed;
  // The merged value, kept only when the write was planned, unchanged or verified.
  std::optional<JsValue> merged;
};

// From the base object (an empty object for a new or blank file) to the next; an unexpected value is
// the merge's refusal sentence.
using AuthorityMerge = std::function<std::expected<JsValue, std::string>(const JsValue& base)>;
// Whether the merge may drop the leaf at this path of keys.
using RemovalAuthority = std::function<bool(const std::vector<std::string>& path)>;

struct AuthorityWriteOptions {
  std::string custody;
  bool dry_run = false;
  std::function<bool()> still_owned;
};

// Rewrites `relative` under `root` as the merged value laid out as JSON.stringify(value, null, 2)
// and one line feed, after the file's own leading byte-order marks. Never fails as a call.
AuthorityWrite write_governed_authority(const std::filesystem::path& root, const std::filesystem::path& relative,
                                        const AuthorityMerge& merge, const RemovalAuthority& removal,
                                        const AuthorityWriteOptions& options);

// The leading run of U+FEFF of `text` (possibly empty) and the rest.
std::pair<std::string_view, std::string_view> split_byte_order_marks(std::string_view text);

}  // namespace morvik::engine
