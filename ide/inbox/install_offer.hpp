#pragma once
// An install offer waiting in the inbox as a card's payload ({"type": "install", …}): the offered
// manifest, its content hash, what it asks for, the version it replaces and what changed. Its
// members are read from the payload's buffered content, so a key given twice, or a manifest that
// does not read, makes the whole card unreadable. Open: keys it does not know are passed over.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "extensions-model/manifest.hpp"

namespace morvik::json {
struct Value;
class Reader;
class Writer;
}  // namespace morvik::json

namespace morvik::ide {

struct InstallOffer {
  extensions::Manifest manifest;
  std::string content_hash;
  std::vector<extensions::Asked> permissions;
  std::optional<std::string> replaces;
  std::vector<std::string> changed;
};

// A card's payload, held whole as read. When its `type` is "install" the rest must read as an
// InstallOffer, or the card does not read.
struct CardPayload {
  nlohmann::ordered_json value;
  bool operator==(const CardPayload&) const = default;
};

class CardPayloadCodec {
 public:
  bool read(const json::Value& v, json::Reader& r, CardPayload& out) const;
  void write(json::Writer& w, const CardPayload& x) const;
};

const json::Record<InstallOffer>& json_codec(json::Tag<InstallOffer>);
const CardPayloadCodec& json_codec(json::Tag<CardPayload>);

}  // namespace morvik::ide
