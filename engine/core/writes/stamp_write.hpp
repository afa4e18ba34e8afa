#pragma once
// The install stamp `tools/brain/brain-kit.json`: who owns each of its fields and what each operation
// may do to it, the merge every stamp writer goes through, and `write_stamp_fields`, the one road by
// which the engine changes the stamp (the consent fields of the surface refresh, the capture
// witness). The stamp is never created here, only written into.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/envelope.hpp"
#include "engine/core/js/js_value.hpp"
#include "engine/core/writes/authority_write.hpp"
#include "engine/core/writes/governed_operation.hpp"

namespace morvik::engine {

inline constexpr std::string_view k_stamp_path = "tools/brain/brain-kit.json";

struct StampOwnership {
  std::string_view field;  // "*" for every field without a row of its own
  std::string_view owner;  // "product", "customer", "customer-after-install" or "consent"
  std::string_view first_install, reinit, upgrade, consent, capture;
  std::string_view label;
};

// The row of `field` (exact, case-sensitive), the "*" row for any other name.
const StampOwnership& stamp_ownership_rule(std::string_view field);
// The row's action for an operation word ("firstInstall", "reinit", "upgrade", "consent",
// "capture"); "preserve" for any other word.
std::string_view ownership_action(const StampOwnership& row, std::string_view operation);

struct StampField {
  std::string name;
  JsValue value;
};
using StampPatch = std::vector<StampField>;

// For a field whose action is "merge": the value to write from the field's name and its existing
// value (null when absent), or nothing to take the incoming value.
using StampCombiner = std::function<std::optional<JsValue>(std::string_view field, const JsValue* existing)>;

struct StampReport {
  std::vector<std::string> populated, refreshed, preserved, removed;
};

// Merges `patch` into `existing` for `operation`, noting each field in `report`; an unexpected value
// is the undeclared-field sentence.
std::expected<JsValue, std::string> merge_stamp_for_operation(const JsValue& existing, const StampPatch& patch,
                                                              std::string_view operation, const StampCombiner& combiner,
                                                              StampReport& report);

struct StampRemoval {
  bool authorised = false;
  std::string reason;
};
StampRemoval stamp_removal_authority(const std::vector<std::string>& path, const StampPatch& patch,
                                     std::string_view operation);

struct StampPrecondition {
  std::string name;
  bool held = false;
  std::optional<std::string> detail;
};

struct StampTransaction {
  std::string target{k_stamp_path};
  bool absent = false;
  std::optional<AuthorityWrite> result;
  std::optional<governed::WriteEffect> effect;  // the write's report entry, beside its result
  std::optional<JsValue> merged;
  StampReport report;
  std::vector<StampPrecondition> preconditions;
};

struct StampWriteOptions {
  bool dry_run = false;
  StampCombiner combiner;
  std::function<bool()> still_owned;
};

// Writes `patch` into the stamp of the repository `root` for `operation`. Never fails as a call;
// retries a concurrent change from a fresh read, six attempts in all.
// Why the stamp of the repository `root` may not be written, or nothing: it is a link or a second name
// for another file ("… is a link …"), or its folder resolves outside the repository ("… would be
// written outside the repository"). An absent stamp is contained.
std::optional<std::string> stamp_containment_refusal(const std::filesystem::path& root);

StampTransaction write_stamp_fields(const std::filesystem::path& root, const StampPatch& patch,
                                    std::string_view operation, const StampWriteOptions& options);

// The version core of a stamp or release value: empty for null, false, 0, NaN and the empty text;
// otherwise its text as String() gives it, trimmed, without a leading "release" (and one "-" or "/"
// after it) or "v", and cut before the first "-" or "+".
std::string stamp_value_text(const JsValue& value);

// The number of one piece of a version core as JavaScript's parseInt reads it after an optional sign:
// 0 for a piece without leading digits.
double next_signed_number(std::string_view piece);

// The summary and the finding of a record written without its capture witness, `problem` saying why.
std::string witness_unwritten_summary(const std::string& id, const std::string& problem);
EngineFinding witness_unwritten_finding(const std::string& id, const std::optional<std::string>& file,
                                        const std::string& problem);

}  // namespace morvik::engine
