/*
 * Turns inbox offers into JSON and back, and decides which tool an approved action offer may run.
 * The codecs for the three kinds of offer feed one union codec, which picks the kind by the word
 * under "type". Separately, tool_for_own_action takes an already decoded offer and looks its
 * action up in the action catalogue. Each codec is a function-local static, built on the first
 * call and shared by later ones.
 */
#include "ide/inbox/offer_payload.hpp"

#include "ide/actions/action_catalog.hpp"

namespace morvik::ide {

const json::Record<InstallOffer>& json_codec(json::Tag<InstallOffer>) {
  using O = InstallOffer;
  // The quoted keys are the stored format, so a member can be renamed freely but a key cannot
  // without losing touch with cards already written.
  static const auto codec = json::record<O>("InstallOffer")
                                .field("manifest", &O::manifest)
                                .field("contentHash", &O::content_hash)
                                .field("permissions", &O::permissions)
                                .field("replaces", &O::replaces, json::optional)
                                .field("changed", &O::changed);
  return codec;
}

const json::Record<ActionOffer>& json_codec(json::Tag<ActionOffer>) {
  using O = ActionOffer;
  static const auto codec = json::record<O>("ActionOffer")
                                .field("action", &O::action)
                                .field("plain", &O::plain)
                                .field("tool", &O::tool)
                                .field("arguments", &O::arguments)
                                .field("from", &O::from);
  return codec;
}

const json::Record<AdoptOffer>& json_codec(json::Tag<AdoptOffer>) {
  using O = AdoptOffer;
  static const auto codec = json::record<O>("AdoptOffer")
                                .field("repositoryPath", &O::repository_path)
                                .field("repositoryName", &O::repository_name)
                                .field("adds", &O::adds)
                                .field("changes", &O::changes)
                                .field("surfaces", &O::surfaces)
                                .field("known", &O::known)
                                .field("low", &O::low)
                                .field("high", &O::high)
                                .field("kitVersion", &O::kit_version, json::optional);
  return codec;
}

const json::Union<Payload>& json_codec(json::Tag<Payload>) {
  // The tag sits among the offer's own keys, so no offer may have a field of its own keyed "type".
  static const auto codec = json::Union<Payload>::internal("Payload", "type")
                                .fields("install", json_codec(json::Tag<InstallOffer>{}))
                                .fields("action", json_codec(json::Tag<ActionOffer>{}))
                                .fields("adopt", json_codec(json::Tag<AdoptOffer>{}));
  return codec;
}

std::expected<std::string, std::string> tool_for_own_action(const ActionOffer& offer) {
  const auto catalogued = action_by_id(offer.action);
  if (!catalogued || catalogued->tool.empty())
    return std::unexpected("“" + offer.plain + "” is not one of the IDE's own actions, so nothing was run.");
  // A tool that only proposes (connector_connect) is carried out by its approved form once the
  // person taps Approve; that form is the only other tool an offer may name.
  const std::string approved_form = std::string(catalogued->tool) + "_approved";
  // With connector_connect in the catalogue, an offer naming connector_connect_approved gets that
  // form, while one naming board_add falls through and gets connector_connect.
  if (offer.tool == approved_form) return approved_form;
  return std::string(catalogued->tool);
}

}  // namespace morvik::ide
