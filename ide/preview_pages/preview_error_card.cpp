/*
 * Turns an error on a preview's page into an inbox card, holding back while an earlier error card
 * with the same preview label is unanswered. The sink built at the end is what page event loops
 * call; it holds the inbox weakly and passes each error to the function that builds and pushes the
 * card.
 */
#include "ide/preview_pages/preview_error_card.hpp"

#include "common/clock.hpp"
#include "common/text/unicode.hpp"
#include "ide/preview/preview_console.hpp"

namespace morvik::ide {

namespace {

constexpr std::size_t k_detail_characters = 1000;

// Whether a card of this preview still waits for the person; a poisoned inbox counts as one, so
// nothing is raised into it.
bool error_card_waits(InboxStore& inbox, const std::string& label) {
  auto cards = inbox.cards.lock();
  if (!cards) return true;
  // An answered card does not count, so the next error after an answer raises a new one.
  return std::ranges::any_of(
      **cards, [&](const Stored& card) { return card.kind == "error" && !card.answer && card.from_label == label; });
}

std::string first_line(std::string_view text) {
  // Without a newline, find gives npos and the whole text is taken. "Error: x\r\n at y" gives
  // "Error: x".
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

}  // namespace

void raise_preview_error_card(
    InboxStore& inbox, const Preview& preview, const std::string& text,
    const std::function<std::optional<PreviewStartHooks::SessionFacts>(const std::string& id)>& find_session) {
  // Cut first and trimmed second, so the detail can be shorter than the limit but not longer.
  const std::string detail(text::trim_white_space(cut_to_characters(text, k_detail_characters)));
  std::optional<PreviewStartHooks::SessionFacts> session;
  // Looked up before the inbox is locked. A session that no longer exists leaves this empty, and
  // the card then carries neither its id nor a "Send to" choice.
  if (preview.session && find_session) session = find_session(*preview.session);
  if (error_card_waits(inbox, preview.label)) return;

  Stored card;
  card.id = "q" + std::to_string(inbox.next_number.fetch_add(1));
  card.kind = "error";
  card.from_session = session ? *preview.session : std::string();
  card.from_label = preview.label;
  card.about = preview.repository_name;
  card.about_path = preview.repository_path;
  card.question = preview.label + " hit an error";
  card.detail = detail;
  if (session) card.choices.push_back("Send to " + session->label);
  card.choices.push_back("Look first");
  card.suggested = "Look first";
  card.asked_at = now_secs();
  (void)push_inbox_card(inbox, std::move(card), preview.label + " hit an error: " + first_line(detail));
}

PreviewErrorSink preview_error_cards(
    std::weak_ptr<InboxStore> inbox,
    std::function<std::optional<PreviewStartHooks::SessionFacts>(const std::string& id)> find_session) {
  return [inbox = std::move(inbox), find_session = std::move(find_session)](const Preview& preview,
                                                                            const std::string& text) {
    // Locked for each error, so the inbox stays alive while the card is raised; once the inbox is
    // gone, errors are dropped silently.
    if (auto alive = inbox.lock()) raise_preview_error_card(*alive, preview, text, find_session);
  };
}

}  // namespace morvik::ide
