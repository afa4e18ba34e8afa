/*
 * Checks a card's payload as it is read and keeps it as free JSON. A payload whose type is
 * "install" must also read as an offer, but that offer is only a trial and is dropped. The whole
 * value is what gets stored and written back, so members the offer does not know survive.
 */
#include "ide/inbox/install_offer.hpp"

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

bool CardPayloadCodec::read(const json::Value& v, json::Reader& r, CardPayload& out) const {
  if (r.from_text() && json::detail::incomplete(v)) return r.syntax_error();
  const json::Value* type = v.find("type");
  // A payload with no type, or with a type that is not a string, skips the check and is kept as it
  // is.
  if (type && type->is_string() && type->string() == "install") {
    // The kind stands beside the offer's members: what is left once it is taken out is read as
    // buffered content.
    std::vector<json::Member> rest;
    for (const auto& m : v.object_members())
      if (m.key != "type") rest.push_back(m);
    // The copy borrows the storage of rest, so rest must stay alive and unchanged until the read
    // is done.
    json::Value content = v;
    content.members = rest.data();
    content.size = static_cast<std::uint32_t>(rest.size());
    InstallOffer offer;
    json::Reader::ContentScope scope(r);
    if (!json::read(content, r, offer)) return false;
  }
  out.value = json::to_ordered(v);
  return true;
}

void CardPayloadCodec::write(json::Writer& w, const CardPayload& x) const { w.value(x.value); }

const json::Record<InstallOffer>& json_codec(json::Tag<InstallOffer>) {
  using O = InstallOffer;
  static const auto codec = json::record<O>("InstallOffer")
                                .field("manifest", &O::manifest)
                                .field("contentHash", &O::content_hash)
                                .field("permissions", &O::permissions)
                                .field("replaces", &O::replaces, json::defaulted)
                                .field("changed", &O::changed)
                                .array_form();
  return codec;
}

const CardPayloadCodec& json_codec(json::Tag<CardPayload>) {
  static const CardPayloadCodec codec;
  return codec;
}

}  // namespace morvik::ide
