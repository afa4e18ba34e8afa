/*
 * Turns an inbox card into its JSON line and back through one table of fields, which the parser,
 * the writer and the appender share. A card's cost has a codec of its own, because a plain
 * optional cannot tell a missing key from a null. The interface's form of a card comes from a
 * second table derived from the first, so both forms agree on every key they share. The tables and
 * codecs are function-local statics, built on first use and handed out by reference.
 */
#include "ide/inbox/stored_card.hpp"

namespace morvik::ide {

// Reached only when the line has a `cost` key, so `given` records the key's presence whatever its
// value. For `"cost":null` the result is given = true with no text; with no key, given keeps its
// default of false.
bool StoredCostCodec::read(const json::Value& v, json::Reader& r, StoredCost& out) const {
  out.given = true;
  return json::read(v, r, out.text);
}

// Writes only the value, the text or null. Leaving the key out is decided earlier, by `empty`
// together with the sparse flag on the field.
void StoredCostCodec::write(json::Writer& w, const StoredCost& x) const { json::write(w, x.text); }

const StoredCostCodec& json_codec(json::Tag<StoredCost>) {
  static const StoredCostCodec codec;
  return codec;
}

// The order of the fields is the order of the keys in the written line. The seven without a flag
// are required, so a new field added without one would make every line stored before it
// unreadable. A write-only key is passed over on reading, even when its value has the wrong type.
const json::Record<Stored>& json_codec(json::Tag<Stored>) {
  using C = Stored;
  // Optional parts may be absent or null; lists may be absent; the writer writes every key but the
  // sparse ones, which it leaves out while they hold nothing.
  constexpr auto maybe = json::defaulted;
  // For `cost`, holding nothing means `given` is false, so a null that was read is still written
  // as null.
  constexpr auto sparse = json::defaulted | json::omit_empty;
  static const auto codec = json::Record<C>("Stored")
                                .field("id", &C::id)
                                .field("kind", &C::kind)
                                .field("rank", &C::rank, json::write_only)
                                .field("fromSession", &C::from_session)
                                .field("fromLabel", &C::from_label)
                                .field("seat", &C::seat, maybe)
                                .field("about", &C::about)
                                .field("suggested", &C::suggested, maybe)
                                .field("question", &C::question)
                                .field("capture", &C::capture, maybe)
                                .field("detail", &C::detail, maybe)
                                .field("choices", &C::choices, maybe)
                                .field("submit", &C::submit, sparse)
                                .field("options", &C::options, maybe)
                                .field("guided", &C::guided, maybe)
                                .field("direct", &C::direct, maybe)
                                .field("hasDetail", &C::has_detail, maybe)
                                .field("card", &C::card, maybe)
                                .field("decideForMe", &C::decide_for_me, maybe)
                                .field("cost", &C::cost, sparse)
                                .field("blocks", &C::blocks, maybe)
                                .field("images", &C::images, maybe)
                                .field("talk", &C::talk, maybe)
                                .field("draft", &C::draft, maybe)
                                .field("landing", &C::landing, maybe)
                                .field("landingProblem", &C::landing_problem, sparse)
                                .field("landingWork", &C::landing_work, sparse)
                                .field("landingKeep", &C::landing_keep, sparse)
                                .field("landingTheirFiles", &C::landing_their_files, sparse)
                                .field("recordPending", &C::record_pending, sparse)
                                .field("notes", &C::notes, sparse)
                                .field("answeredHow", &C::answered_how, maybe)
                                .field("basis", &C::basis, maybe)
                                .field("change", &C::change, maybe)
                                .field("payload", &C::payload, maybe)
                                .field("risk", &C::risk, json::write_only)
                                .field("overlap", &C::overlap, maybe)
                                .field("forReturn", &C::for_return, maybe)
                                .field("earlierRun", &C::earlier_run, maybe)
                                .field("fromReplay", &C::from_replay, maybe)
                                .field("askedAt", &C::asked_at)
                                .field("answer", &C::answer, maybe)
                                .field("answeredAt", &C::answered_at, maybe)
                                .field("byPerson", &C::by_person, maybe)
                                .field("aboutPath", &C::about_path, maybe)
                                .field("seen", &C::seen, maybe);
  return codec;
}

std::expected<Stored, std::string> parse_stored_card(std::string_view line) { return json::read_text<Stored>(line); }

std::string write_stored_card(const Stored& card) { return json::write_text(card); }

// The writer takes over the caller's buffer and goes on at its end, so the card is not built in a
// second string first. `out` holds its text again only after `take`: from `a\n` it becomes
// `a\n{...}\n`.
void append_stored_card_line(std::string& out, const Stored& card) {
  json::Writer w(std::move(out));
  json::write(w, card);
  out = w.take();
  out.push_back('\n');
}

namespace {
// The stored record less the two keys only the line keeps.
const json::Record<Stored>& page_card_record() {
  // Derived from the full record rather than listed again, so a field added there reaches the
  // interface too unless its key is named here.
  static const auto codec = json_codec(json::Tag<Stored>{}).without({"aboutPath", "seen"});
  return codec;
}
}  // namespace

void write_page_card(json::Writer& w, const Stored& card) { page_card_record().write(w, card); }

void PageCardCodec::write(json::Writer& w, const PageCard& x) const { write_page_card(w, x.card); }

// An empty inbox gives `[]`, not null.
void PageCardCodec::write(json::Writer& w, const PageCards& x) const {
  w.begin_array();
  for (const Stored& card : x.cards) write_page_card(w, card);
  w.end_array();
}

const PageCardCodec& json_codec(json::Tag<PageCard>) {
  static const PageCardCodec codec;
  return codec;
}

// Both tags share one codec object; the type of the value picks the `write` overload. Neither form
// has a `read`, so they go out only.
const PageCardCodec& json_codec(json::Tag<PageCards>) { return json_codec(json::Tag<PageCard>{}); }

}  // namespace morvik::ide
