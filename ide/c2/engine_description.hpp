#pragma once
// One agent app as the structured route's capability report describes it (the `engines` entries
// of `c2_capabilities`).
//
// This header includes nlohmann/json.hpp: include it only where descriptions are built or written.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ide/agents/agent_vendor.hpp"

namespace morvik::ide {

// A fact that is either known or unknown for a reason: written {"known": value} or
// {"unknown": reason}.
template <class T>
struct Knowable {
  std::optional<T> known;
  std::string unknown;  // the reason, while `known` is empty

  static Knowable of(T value) { return {std::move(value), {}}; }
  static Knowable not_known(std::string reason) { return {std::nullopt, std::move(reason)}; }
};

enum class Billing { subscription, api_key, unknown };
enum class RouteKind { interactive, structured };

struct EngineAccount {
  std::string name;
  Billing billing = Billing::unknown;
};

struct EngineDescription {
  AgentVendor vendor = AgentVendor::claude;
  bool installed = false;
  Knowable<bool> signed_in;
  Knowable<std::string> cli_version;
  std::vector<EngineAccount> accounts;
  std::vector<RouteKind> routes;
  Knowable<std::vector<nlohmann::ordered_json>> models;
  std::vector<std::string> permission_modes;
  std::vector<std::string> can;
};

// The JSON object with the keys vendor, installed, signedIn, cliVersion, accounts (each {name,
// billing}: "subscription", "apiKey" or "unknown"), routes, models, permissionModes, can, in this
// order.
nlohmann::ordered_json engine_description_json(const EngineDescription& engine);

}  // namespace morvik::ide
