/*
 * Works out the policy in force and keeps the list of waivers. effective_policy starts from the
 * built-in defaults and passes them through apply_layer once per file, where each step can only
 * tighten them. One table ties the acts to their names and phrases, and waiver_in_force weighs a
 * waiver against its card and the clock. Reading and writing waivers share one checked read, but
 * neither takes waivers_lock: a caller that changes the list must hold it across both.
 */
#include "ide/permissions/policy.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/concat.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

struct ActInfo {
  std::string_view name;
  std::string_view phrase;
};

// Rows must follow the order of WaiverAct, because the index is cast to the enum and back:
// "build-task" is at index 2, the value of WaiverAct::build_task. A new act needs a row at the
// same place and a larger array size; a missing row would compile and leave an empty entry at the
// end.
constexpr std::array<ActInfo, 7> k_acts{{
    {"start-operations", "starting an operations helper"},
    {"start-helper", "starting a helper"},
    {"build-task", "starting a helper on a plan's task"},
    {"resume-helper", "resuming a helper"},
    {"stop-helper", "stopping a helper"},
    {"clear-helper", "clearing a helper's conversation"},
    {"stop-orchestrator", "stopping or clearing an orchestrator"},
}};

// Changes only the three limits; the problems gathered so far stay in the policy, so a message
// from an earlier layer is not lost.
EffectivePolicy strictest(EffectivePolicy policy) {
  policy.most_minutes = 0;
  policy.main_operations_in_projects = false;
  policy.approver = WaiverApprover::admin;
  return policy;
}

// A missing file leaves the policy alone, while one that cannot be read or parsed brings the
// strictest policy, so a damaged file never loosens anything.
void apply_layer(EffectivePolicy& policy, const std::filesystem::path& file) {
  auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
  std::optional<std::string> why;
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return;
    why = bytes.error().reason;
  } else if (auto layer = json::read_text<PolicyLayer>(*bytes)) {
    // An absent key is not equal to false, so only an explicit false acts, and a true cannot undo
    // an earlier false. The approver works the same way: "person" changes nothing.
    if (layer->main_operations_in_projects == false) policy.main_operations_in_projects = false;
    // From the default of 60, a layer with 90 leaves 60, one with 15 gives 15, and a later 30
    // keeps 15. After strictest the value is 0 and no layer can raise it.
    if (layer->waiver_most_minutes) policy.most_minutes = std::min(policy.most_minutes, *layer->waiver_most_minutes);
    if (layer->waiver_approver == WaiverApprover::admin) policy.approver = WaiverApprover::admin;
    return;
  } else {
    why = layer.error();
  }
  policy = strictest(std::move(policy));
  policy.problems.push_back(text::concat("The policy file ", file.string(), " could not be used (", *why,
                                         "), so the strictest policy holds: no waivers, and no operations helpers "
                                         "started by the main orchestrator in projects."));
}

}  // namespace

EffectivePolicy effective_policy(const std::filesystem::path& data_folder) {
  EffectivePolicy policy;
  apply_layer(policy, data_folder / "policy.json");
  const char* organisation = std::getenv("MORVIK_ORG_POLICY");
  // Exactly one organisation file is consulted: with the variable set, org-policy.json is not
  // looked at. As layers only tighten, their order affects the order of the problems but not the
  // resulting limits.
  apply_layer(policy, organisation != nullptr ? std::filesystem::path(organisation) : data_folder / "org-policy.json");
  return policy;
}

std::optional<WaiverAct> waiver_act_from_name(std::string_view name) {
  for (std::size_t i = 0; i < k_acts.size(); ++i) {
    if (k_acts[i].name == name) return static_cast<WaiverAct>(i);
  }
  return std::nullopt;
}

// Indexes the table without a range check, so `act` must be one of the enum's named values.
std::string_view waiver_act_name(WaiverAct act) { return k_acts[static_cast<std::size_t>(act)].name; }

std::vector<std::string> act_phrases(std::span<const std::string> names) {
  std::vector<std::string> phrases;
  for (const std::string& name : names) {
    if (auto act = waiver_act_from_name(name)) phrases.emplace_back(k_acts[static_cast<std::size_t>(*act)].phrase);
  }
  return phrases;
}

std::string all_act_names() {
  std::string names;
  for (const ActInfo& act : k_acts) {
    if (!names.empty()) names += ", ";
    names += act.name;
  }
  return names;
}

// Each check can only refuse, and a missing card or answer time refuses first. For an answer at
// 1000 and 15 minutes the waiver holds while now < 1000 + 60 * 15 = 1900; at 1900 it is over.
bool waiver_in_force(const Waiver& waiver, const std::optional<WaiverCard>& card, std::uint64_t now) {
  if (!card || !card->answered_at) return false;
  // A typed answer has no button; an empty optional equals neither word, so it goes on to the text
  // check.
  if (card->button == "later" || card->button == "dismiss") return false;
  if (!text::ascii_lower(text::trim_white_space(card->answer)).starts_with("allow")) return false;
  // Times are in seconds. Widening the minutes to 64 bits first keeps the multiplication from
  // wrapping at 32 bits.
  return now < *card->answered_at + 60 * std::uint64_t{waiver.minutes};
}

namespace {

// The waivers, none for a missing file; why, for a file that is there and cannot be read.
std::expected<std::vector<Waiver>, std::string> read_waivers_checked(const std::filesystem::path& data_folder) {
  auto bytes = fs::read_state_file(data_folder / "waivers.json", fs::k_state_file_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return std::vector<Waiver>{};
    return std::unexpected(bytes.error().reason);
  }
  return json::read_text<std::vector<Waiver>>(*bytes);
}

}  // namespace

// Drops the reason for a failure, so callers cannot tell a damaged file from an empty list;
// write_waivers uses the checked read for that.
std::vector<Waiver> read_waivers(const std::filesystem::path& data_folder) {
  return read_waivers_checked(data_folder).value_or(std::vector<Waiver>{});
}

std::mutex& waivers_lock() {
  static std::mutex lock;
  return lock;
}

// Replaces the whole list, so `waivers` must also contain the entries that are to stay. The lock
// is not taken here: the mutex is not recursive, and a caller already holding it would deadlock.
std::expected<void, std::string> write_waivers(const std::filesystem::path& data_folder,
                                               std::span<const Waiver> waivers) {
  // A file that cannot be read is moved aside before it is written over, never lost.
  if (auto current = read_waivers_checked(data_folder); !current) {
    auto aside = fs::set_aside_before_writing(data_folder / "waivers.json", current.error());
    if (!aside) return std::unexpected(std::move(aside.error()));
    std::fprintf(stderr, "waivers: %s\n", aside->c_str());
  }
  const std::vector<Waiver> list(waivers.begin(), waivers.end());
  auto written = fs::write_file_atomic(data_folder / "waivers.json", json::write_text(list, json::Layout::pretty),
                                       k_waivers_write_options);
  if (written) return {};
  return std::unexpected(text::concat("the waiver could not be kept (", written.error().error.message(), ")"));
}

const json::Words<WaiverApprover>& json_codec(json::Tag<WaiverApprover>) {
  static const json::Words<WaiverApprover> codec(
      "WaiverApprover", {{"person", WaiverApprover::person}, {"admin", WaiverApprover::admin}});
  return codec;
}

// Every key may be absent, but an unknown one is refused. A misspelled key therefore makes the
// file unusable and brings the strictest policy, instead of being silently ignored.
const json::Record<PolicyLayer>& json_codec(json::Tag<PolicyLayer>) {
  static const auto codec =
      json::Record<PolicyLayer>("PolicyLayer")
          .field("mainOperationsInProjects", &PolicyLayer::main_operations_in_projects, json::optional)
          .field("waiverMostMinutes", &PolicyLayer::waiver_most_minutes, json::optional)
          .field("waiverApprover", &PolicyLayer::waiver_approver, json::optional)
          .array_form()
          .refuse_unknown();
  return codec;
}

const json::Record<Waiver>& json_codec(json::Tag<Waiver>) {
  static const auto codec = json::Record<Waiver>("Waiver")
                                .field("id", &Waiver::id)
                                .field("card", &Waiver::card)
                                .field("session", &Waiver::session)
                                .field("label", &Waiver::label)
                                .field("repository", &Waiver::repository)
                                .field("acts", &Waiver::acts)
                                .field("minutes", &Waiver::minutes)
                                .field("reason", &Waiver::reason)
                                .field("askedAt", &Waiver::asked_at);
  return codec;
}

}  // namespace morvik::ide
