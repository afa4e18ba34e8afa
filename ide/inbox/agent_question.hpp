#pragma once
// Turning what an agent hands its ask-the-person tool into card content: the answers it offers,
// what its suggestion rests on, the pictures it shows (kept as the card's own copies), and a card
// for an act it proposes. Safe from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json/read.hpp"
#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

// An answer as an agent offers it: a text (its id and label at once), an {id, label, consequence}
// object or an [id, label, consequence] array, the consequence maybe null; read with its id and
// label trimmed, an empty id taking the label. A value of another kind, a key given twice or a
// fourth item is refused.
struct OfferedOption {
  CardOption option;
};
struct OfferedOptionCodec {
  using value_type = OfferedOption;
  bool read(const json::Value& v, json::Reader& r, OfferedOption& out) const;
  void write(json::Writer& w, const OfferedOption& x) const;
};
const OfferedOptionCodec& json_codec(json::Tag<OfferedOption>);

// What a suggestion rests on, as an agent gives it: a {kind, reference, words} object or a
// [kind, reference, words] array, each a text.
struct OfferedBasis {
  std::string kind;
  std::string reference;
  std::string words;
};
const json::Record<OfferedBasis>& json_codec(json::Tag<OfferedBasis>);

// A picture an agent shows with a question.
struct GivenPicture {
  std::filesystem::path source;
  std::optional<std::string> caption;
};

// The largest picture a card keeps.
inline constexpr std::uint64_t k_card_picture_limit = std::uint64_t{10} << 20;

// Copies the pictures into the folder `below` under `base` (made as needed, no link followed on the
// way) as 1.png, 2.png, … in order. Each source is opened once, without following a link, and must
// be a regular PNG file of at most `k_card_picture_limit` bytes. The first that cannot be kept ends
// the work with "picture {n} could not be kept ({why})"; the copies made before it stay. A folder
// that cannot be made fails with "the pictures could not be kept in {folder} ({why})".
std::expected<std::vector<CardImage>, std::string> keep_card_pictures(std::span<const GivenPicture> pictures,
                                                                      const std::filesystem::path& base,
                                                                      std::span<const std::string> below);

// The question a change card asks about the act.
std::string act_question(const StoredChange& act);

// Raises a change card from `asking` carrying the act, about the act's project, worded by
// `act_question`. Refuses an act word that is not one of the ten; fails with the store's sentence; when the card
// vanished before its act was attached, "the item went missing" (the card then stays without its act).
std::expected<Stored, std::string> ask_person_about_act(InboxStore& inbox, const Session& asking, StoredChange act,
                                                        std::uint64_t now);

}  // namespace morvik::ide
