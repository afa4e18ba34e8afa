#pragma once
// One card of the inbox file, one JSON object a line, as the inbox writes it and reads it back when
// the program starts, with every part it carries read by that part's own record. A key given twice
// anywhere in the line, a missing required key or a value of the wrong type makes the whole line
// unreadable; keys the record does not know are passed over.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/read.hpp"
#include "ide/agents/seat.hpp"
#include "ide/inbox/capture_offer.hpp"
#include "ide/inbox/card_parts.hpp"
#include "ide/inbox/offer_payload.hpp"
#include "ide/inbox/overlap.hpp"
#include "ide/inbox/stored_change.hpp"

namespace morvik::ide {

// A card's `cost` in its three states: no key (the inbox works the line out again when it revives
// the card), null, or a text. Written back as it was read: no key, null or the text.
struct StoredCost {
  bool given = false;
  std::optional<std::string> text;
  bool operator==(const StoredCost&) const = default;
};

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
  std::optional<CaptureOffer> capture;
  std::optional<std::string> detail;
  std::vector<std::string> choices;
  // A menu of check boxes: the entry that sends its ticks, as its screen names it ("Submit").
  std::optional<std::string> submit;
  std::vector<CardOption> options;
  std::optional<CardWords> guided;
  std::optional<CardWords> direct;
  bool has_detail = false;
  std::optional<std::string> card;
  std::optional<bool> decide_for_me;
  StoredCost cost;
  std::vector<std::string> blocks;
  std::vector<CardImage> images;
  std::optional<CardTalk> talk;
  std::optional<CardDraft> draft;
  std::optional<LandingScope> landing;
  std::optional<std::string> landing_problem;
  std::vector<LandingWork> landing_work;
  bool landing_keep = false;
  std::vector<std::string> landing_their_files;
  std::optional<Pending> record_pending;
  std::vector<CardNote> notes;
  std::optional<std::string> answered_how;
  std::vector<CardBasis> basis;
  std::optional<StoredChange> change;
  std::optional<Payload> payload;
  std::optional<RiskNote> risk;  // written, never read: worked out again whenever the card changes
  std::optional<Overlap> overlap;
  bool for_return = false;
  bool earlier_run = false;
  bool from_replay = false;
  std::uint64_t asked_at = 0;
  std::optional<std::string> answer;
  std::optional<std::uint64_t> answered_at;
  bool by_person = false;
  std::string about_path;
  std::string seen;
  bool operator==(const Stored&) const = default;
};

// Reads one line (without its line ending). Keys in any order, unknown keys passed over, a key
// given twice or anything but white space after the object refused; the error is the reader's
// sentence with its line and column.
std::expected<Stored, std::string> parse_stored_card(std::string_view line);

// The line for `card`, compact, keys in the inbox's order, without a line ending.
std::string write_stored_card(const Stored& card);
// The same line, with its line feed, written at the end of `out`.
void append_stored_card_line(std::string& out, const Stored& card);

// A card as the interface receives it, as a command's answer: the line without its last two keys
// (`aboutPath`, `seen`), so it ends with `byPerson`, written straight from the card.
struct PageCard {
  Stored card;
};
// Writes `card` as a PageCard is written, in place.
void write_page_card(json::Writer& w, const Stored& card);
// Every card of the inbox, in the order given, each as a PageCard is written.
struct PageCards {
  std::vector<Stored> cards;
};

class StoredCostCodec {
 public:
  bool read(const json::Value& v, json::Reader& r, StoredCost& out) const;
  void write(json::Writer& w, const StoredCost& x) const;
  bool empty(const StoredCost& x) const { return !x.given; }
};

const StoredCostCodec& json_codec(json::Tag<StoredCost>);
const json::Record<Stored>& json_codec(json::Tag<Stored>);

struct PageCardCodec {
  void write(json::Writer& w, const PageCard& x) const;
  void write(json::Writer& w, const PageCards& x) const;
};
const PageCardCodec& json_codec(json::Tag<PageCard>);
const PageCardCodec& json_codec(json::Tag<PageCards>);

}  // namespace morvik::ide
