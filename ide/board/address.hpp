#pragma once
// Where a board item was raised (RaisedAt) and who takes it (Address). The address is worked out
// from the item's kind and where it was raised (work_routing.hpp); both are stored in every item.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "common/json/fwd.hpp"

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

// The orchestration tier of a seat: "main", "project", "repository", "agent".
enum class Tier { main, project, repository, agent };

struct RaisedAt {
  Tier tier = Tier::main;
  std::optional<std::string> project;
  std::optional<std::string> repository;  // its path
  std::string session;
  // An orchestrator session of the raiser's repository was running when the item was raised.
  bool repository_orchestrator_runs = false;
  bool operator==(const RaisedAt&) const = default;
};

struct DesignAgentAddress {
  std::string project;
  std::string repository;
  bool operator==(const DesignAgentAddress&) const = default;
};
struct BuildAgentAddress {
  std::string project;
  std::string repository;
  bool operator==(const BuildAgentAddress&) const = default;
};
struct ProjectOrchestratorAddress {
  std::string project;
  bool operator==(const ProjectOrchestratorAddress&) const = default;
};
struct OperationsHelperAddress {
  std::string project;
  bool operator==(const OperationsHelperAddress&) const = default;
};
struct RepositoryOrchestratorAddress {
  std::string project;
  std::string repository;
  bool operator==(const RepositoryOrchestratorAddress&) const = default;
};
struct MainAddress {
  bool operator==(const MainAddress&) const = default;
};
struct PersonInboxAddress {
  Tier raised_by = Tier::main;
  std::string for_session;
  bool operator==(const PersonInboxAddress&) const = default;
};
struct TierAboveAddress {
  Tier from = Tier::main;  // the raiser's tier
  Tier tier = Tier::main;  // the tier that takes the item
  bool operator==(const TierAboveAddress&) const = default;
};

using Address = std::variant<DesignAgentAddress, BuildAgentAddress, ProjectOrchestratorAddress, OperationsHelperAddress,
                             RepositoryOrchestratorAddress, MainAddress, PersonInboxAddress, TierAboveAddress>;

// Compact objects, keys in their fixed order; an absent project or repository written as null, the
// address's `to` first.
void serialize_raised_at(const RaisedAt& raised, std::string& out);
void serialize_address(const Address& address, std::string& out);
std::expected<RaisedAt, std::string> deserialize_raised_at(const json::Value& value);
std::expected<Address, std::string> deserialize_address(const json::Value& value);

// The address for people to read: DesignAgent { project: "p", repository: "r" }, Main,
// PersonInbox { raised_by: Agent, for_session: "s" }.
std::string address_text(const Address& address);

const json::Words<Tier>& json_codec(json::Tag<Tier>);
const json::Record<RaisedAt>& json_codec(json::Tag<RaisedAt>);
const json::Union<Address>& json_codec(json::Tag<Address>);

}  // namespace morvik::ide
