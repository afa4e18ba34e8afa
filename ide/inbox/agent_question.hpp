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

#include "common/json/value.hpp"
#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

// The answers an agent offers, element by element: a text, an {id, label, consequence} object or an
// [id, label, consequence] array; ids and labels trimmed, an empty id taking the label. The first
// element that cannot be read refuses the whole list with the sentence that shows the form.
std::expected<std::vector<CardOption>, std::string> read_card_options(std::span<const json::Value> elements);
CardOption normalize_card_option(CardOption option);

// What a suggestion rests on: {kind, reference, words} objects or arrays; unreadable elements are
// passed over.
std::vector<CardBasis> read_card_basis(std::span<const json::Value> elements);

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
// the work with "picture {n} could not be kept ({why})"; the copies made before it stay.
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
