#pragma once
// The policy in force: a built-in default, made stricter by the person's policy file and then by
// the organisation's, never looser; and the waivers, the person's time-limited yes for one
// orchestrator to act directly in one repository, kept in waivers.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/write_atomic.hpp"
#include "common/json/fwd.hpp"

namespace morvik::ide {

// How waivers.json is written: through a sibling of its own, `waivers.json.{writer}.tmp`.
inline constexpr morvik::fs::AtomicWriteOptions k_waivers_write_options{.temp_suffix = "tmp", .keep_extension = true};

enum class WaiverApprover { person, admin };  // admin is the stricter

struct EffectivePolicy {
  std::uint32_t most_minutes = 60;  // the longest waiver; 0: no waivers at all
  bool main_operations_in_projects = true;
  WaiverApprover approver = WaiverApprover::person;
  // One sentence per layer file that is there but could not be used, naming the file. Such a layer
  // makes the policy the strictest one; the layers after it still apply on top.
  std::vector<std::string> problems;
};

// A policy layer file as read: every key optional, null as absent; any other key, a key given
// twice, a value of the wrong type or another approver word makes the file unusable.
struct PolicyLayer {
  std::optional<bool> main_operations_in_projects;
  std::optional<std::uint32_t> waiver_most_minutes;
  std::optional<WaiverApprover> waiver_approver;
};

// policy.json in the data folder, then the organisation's file (MORVIK_ORG_POLICY when set, else
// org-policy.json in the data folder). An absent layer changes nothing. Reads afresh every call.
EffectivePolicy effective_policy(const std::filesystem::path& data_folder);

// The acts a waiver covers, in their order.
enum class WaiverAct {
  start_operations,
  start_helper,
  build_task,
  resume_helper,
  stop_helper,
  clear_helper,
  stop_orchestrator
};
std::optional<WaiverAct> waiver_act_from_name(std::string_view name);  // exact, case counts
std::string_view waiver_act_name(WaiverAct act);
// The phrases of the names that are acts, in the given order; other names are skipped.
std::vector<std::string> act_phrases(std::span<const std::string> names);
// "start-operations, start-helper, …": the seven names in order.
std::string all_act_names();

struct Waiver {
  std::string id;  // "w-{n}"
  std::string card;
  std::string session;
  std::string label;
  std::string repository;
  std::vector<std::string> acts;
  std::uint32_t minutes = 0;
  std::string reason;
  std::uint64_t asked_at = 0;
  bool operator==(const Waiver&) const = default;
};

// What a waiver's card says now: whether it still exists, its answer, the button, the answer time.
struct WaiverCard {
  std::string answer;
  std::optional<std::string> button;  // "later", "dismiss", … when answered with a button
  std::optional<std::uint64_t> answered_at;
};
// In force: the card exists, its answer trimmed and lower-cased begins with "allow", it was not
// answered with "later" or "dismiss", it has an answer time, and `now` is before that time plus
// the waiver's minutes.
bool waiver_in_force(const Waiver& waiver, const std::optional<WaiverCard>& card, std::uint64_t now);

// The waiver list's lock: whoever reads, changes and writes the list holds it from the read to the
// write. One for the process.
std::mutex& waivers_lock();

// waivers.json in the data folder; an absent, unreadable or malformed file gives an empty list.
std::vector<Waiver> read_waivers(const std::filesystem::path& data_folder);
// Writes the whole list, pretty with two spaces, through a temporary sibling renamed over the file.
// Fails with "the waiver could not be kept ({error})". A waivers.json there that cannot be read is
// set aside first and said so on standard error; one that cannot be set aside is not written over.
std::expected<void, std::string> write_waivers(const std::filesystem::path& data_folder,
                                               std::span<const Waiver> waivers);

const json::Words<WaiverApprover>& json_codec(json::Tag<WaiverApprover>);
const json::Record<PolicyLayer>& json_codec(json::Tag<PolicyLayer>);
const json::Record<Waiver>& json_codec(json::Tag<Waiver>);

}  // namespace morvik::ide
