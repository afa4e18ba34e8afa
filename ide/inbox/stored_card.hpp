#pragma once
// One card of the inbox file, one JSON object a line, as the inbox writes it and reads it back when
// the program starts. The parts a card carries that belong to other records (options, wordings,
// images, talk, draft, landing, pending recording, notes, basis, capture offer, proposed change,
// payload, overlap) are kept here as whole JSON values; their own readers check them.
//
// This header includes nlohmann/json.hpp: include it only where cards are handled.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/board/seat.hpp"
#include "ide/inbox/install_offer.hpp"

namespace morvik::ide {

struct Stored {
  std::string id;
  std::string kind;        // kept as written; the inbox maps it to a card kind
  std::uint64_t rank = 0;  // written, never read: the inbox works it out from the kind
  std::string from_session;
  std::string from_label;
  std::optional<Seat> seat;
  std::string about;
  std::optional<std::string> suggested;
  std::string question;
  std::optional<nlohmann::ordered_json> capture;
  std::optional<std::string> detail;
  std::vector<std::string> choices;
  std::vector<nlohmann::ordered_json> options;
  std::optional<nlohmann::ordered_json> guided;
  std::optional<nlohmann::ordered_json> direct;
  bool has_detail = false;
  std::optional<std::string> card;
  std::optional<bool> decide_for_me;
  std::optional<std::string> cost;
  std::vector<std::string> blocks;
  std::vector<nlohmann::ordered_json> images;
  std::optional<nlohmann::ordered_json> talk;
  std::optional<nlohmann::ordered_json> draft;
  std::optional<nlohmann::ordered_json> landing;
  std::optional<std::string> landing_problem;
  std::vector<nlohmann::ordered_json> landing_work;
  bool landing_keep = false;
  std::vector<std::string> landing_their_files;
  std::optional<nlohmann::ordered_json> record_pending;
  std::vector<nlohmann::ordered_json> notes;
  std::optional<std::string> answered_how;
  std::vector<nlohmann::ordered_json> basis;
  std::optional<nlohmann::ordered_json> change;
  std::optional<CardPayload> payload;
  nlohmann::ordered_json risk;  // written, never read: worked out again when the card is revived
  std::optional<nlohmann::ordered_json> overlap;
  bool for_return = false;
  bool earlier_run = false;
  bool from_replay = false;
  std::uint64_t asked_at = 0;
  std::optional<std::string> answer;
  std::optional<std::uint64_t> answered_at;
  bool by_person = false;
  std::string about_path;
  std::string seen;
};

// Reads one line (without its line ending). Keys in any order, unknown keys passed over, a key
// given twice or anything but white space after the object refused; the error is the reader's
// sentence with its line and column.
std::expected<Stored, std::string> parse_stored_card(std::string_view line);

// The line for `card`, compact, keys in the inbox's order, without a line ending.
std::string write_stored_card(const Stored& card);

const json::Record<Stored>& json_codec(json::Tag<Stored>);

}  // namespace morvik::ide
