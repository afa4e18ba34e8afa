#include "ide/inbox/stored_card.hpp"

#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<Stored>& json_codec(json::Tag<Stored>) {
  using C = Stored;
  // Optional parts may be absent or null; lists may be absent; the writer writes every key but the
  // six that it leaves out while they hold nothing.
  constexpr auto maybe = json::defaulted;
  constexpr auto sparse = json::defaulted | json::omit_empty;
  static const auto codec = json::Record<C>("Stored")
                                .field("id", &C::id)
                                .field("kind", &C::kind)
                                .field("rank", &C::rank, json::write_only)
                                .field("fromSession", &C::fromSession)
                                .field("fromLabel", &C::fromLabel)
                                .field("seat", &C::seat, maybe)
                                .field("about", &C::about)
                                .field("suggested", &C::suggested, maybe)
                                .field("question", &C::question)
                                .field("capture", &C::capture, maybe)
                                .field("detail", &C::detail, maybe)
                                .field("choices", &C::choices, maybe)
                                .field("options", &C::options, maybe)
                                .field("guided", &C::guided, maybe)
                                .field("direct", &C::direct, maybe)
                                .field("hasDetail", &C::hasDetail, maybe)
                                .field("card", &C::card, maybe)
                                .field("decideForMe", &C::decideForMe, maybe)
                                .field("cost", &C::cost, maybe)
                                .field("blocks", &C::blocks, maybe)
                                .field("images", &C::images, maybe)
                                .field("talk", &C::talk, maybe)
                                .field("draft", &C::draft, maybe)
                                .field("landing", &C::landing, maybe)
                                .field("landingProblem", &C::landingProblem, sparse)
                                .field("landingWork", &C::landingWork, sparse)
                                .field("landingKeep", &C::landingKeep, sparse)
                                .field("landingTheirFiles", &C::landingTheirFiles, sparse)
                                .field("recordPending", &C::recordPending, sparse)
                                .field("notes", &C::notes, sparse)
                                .field("answeredHow", &C::answeredHow, maybe)
                                .field("basis", &C::basis, maybe)
                                .field("change", &C::change, maybe)
                                .field("payload", &C::payload, maybe)
                                .field("risk", &C::risk, json::write_only)
                                .field("overlap", &C::overlap, maybe)
                                .field("forReturn", &C::forReturn, maybe)
                                .field("earlierRun", &C::earlierRun, maybe)
                                .field("fromReplay", &C::fromReplay, maybe)
                                .field("askedAt", &C::askedAt)
                                .field("answer", &C::answer, maybe)
                                .field("answeredAt", &C::answeredAt, maybe)
                                .field("byPerson", &C::byPerson, maybe)
                                .field("aboutPath", &C::aboutPath, maybe)
                                .field("seen", &C::seen, maybe);
  return codec;
}

std::expected<Stored, std::string> parse_stored_card(std::string_view line) { return json::read_text<Stored>(line); }

std::string write_stored_card(const Stored& card) { return json::write_text(card); }

}  // namespace morvik::ide
