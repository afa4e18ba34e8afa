#pragma once
// What an offer card carries out once the person approves it, kept with the card so that approving
// later does what the card showed: installing an extension, an action waiting for the person's tap,
// or adopting the brain kit. Written as one object, {"type": word, …the offer's keys}, the tag first
// and every key always present; read with the tag anywhere, unknown keys passed over and a key given
// twice refused.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/read.hpp"
#include "extensions-model/manifest.hpp"

namespace morvik::ide {

struct InstallOffer {
  extensions::Manifest manifest;
  std::string content_hash;
  std::vector<extensions::Asked> permissions;
  std::optional<std::string> replaces;  // the installed version it would replace
  std::vector<std::string> changed;
  bool operator==(const InstallOffer&) const = default;
};

struct ActionOffer {
  std::string action;  // the id in the action catalogue
  std::string plain;
  std::string tool;
  json::Raw arguments;  // any JSON value, null included, kept as it came
  std::string from;     // "morvik" for the IDE's own actions
  bool operator==(const ActionOffer&) const = default;
};

struct AdoptOffer {
  std::string repository_path;
  std::string repository_name;
  std::uint64_t adds = 0;
  std::vector<std::string> changes;
  std::vector<std::string> surfaces;
  bool known = false;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::optional<std::string> kit_version;
  bool operator==(const AdoptOffer&) const = default;
};

using Payload = std::variant<InstallOffer, ActionOffer, AdoptOffer>;

// The built-in tool that approving one of the IDE's own action offers runs: the tool the action
// catalogue maps the offer's action to, whatever tool the stored line names (a changed inbox file
// could otherwise run any tool), or that tool's approved form ("{tool}_approved") when the offer
// names it. An action the catalogue does not hold, or holds without a tool, is refused in words that
// name `plain`.
std::expected<std::string, std::string> tool_for_own_action(const ActionOffer& offer);

const json::Record<ActionOffer>& json_codec(json::Tag<ActionOffer>);
const json::Record<AdoptOffer>& json_codec(json::Tag<AdoptOffer>);
const json::Record<InstallOffer>& json_codec(json::Tag<InstallOffer>);
const json::Union<Payload>& json_codec(json::Tag<Payload>);

}  // namespace morvik::ide
