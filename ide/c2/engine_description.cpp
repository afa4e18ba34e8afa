/*
 * Turns an EngineDescription into the JSON object of the capability report, with helpers for facts
 * that may be unknown and for the billing word.
 */
#include "ide/c2/engine_description.hpp"

namespace morvik::ide {
namespace {

template <class T>
nlohmann::ordered_json knowable_json(const Knowable<T>& fact) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Tests whether a value is there, not what it is: Knowable<bool>::of(false) gives {"known":
  // false}.
  if (fact.known)
    out["known"] = *fact.known;
  else
    out["unknown"] = fact.unknown;
  return out;
}

std::string_view billing_word(Billing billing) {
  switch (billing) {
    case Billing::subscription:
      return "subscription";
    case Billing::api_key:
      return "apiKey";
    case Billing::unknown:
      // Shares the return below with any value outside the enum.
      break;
  }
  return "unknown";
}

}  // namespace

nlohmann::ordered_json engine_description_json(const EngineDescription& engine) {
  // Made an array outright, so that an engine without accounts gives [] and not null; the routes
  // below likewise.
  nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
  for (const EngineAccount& account : engine.accounts) {
    accounts.push_back({{"name", account.name}, {"billing", billing_word(account.billing)}});
  }
  nlohmann::ordered_json routes = nlohmann::ordered_json::array();
  for (RouteKind route : engine.routes) routes.push_back(route == RouteKind::structured ? "structured" : "interactive");
  // ordered_json keeps keys as they are first assigned, so the order of these lines is the order
  // written.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["vendor"] = agent_vendor_word(engine.vendor);
  out["installed"] = engine.installed;
  out["signedIn"] = knowable_json(engine.signed_in);
  out["cliVersion"] = knowable_json(engine.cli_version);
  out["accounts"] = std::move(accounts);
  out["routes"] = std::move(routes);
  out["models"] = knowable_json(engine.models);
  out["permissionModes"] = engine.permission_modes;
  out["can"] = engine.can;
  return out;
}

}  // namespace morvik::ide
