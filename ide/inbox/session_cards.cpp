#include "ide/inbox/session_cards.hpp"

#include "common/clock.hpp"
#include "common/crypto/hmac.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

std::string lowered(std::string_view text) { return text::to_lower(text); }

}  // namespace

std::expected<void, std::string> write_inbox_file(const InboxStore& inbox, const std::vector<Stored>& cards) {
  if (inbox.keep_off_file) return {};
  std::string text;
  for (const Stored& card : cards) text += write_stored_card(card) + "\n";
  auto written = fs::write_file_atomic(inbox.file, text);
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

void signal_inbox_change(InboxStore& inbox) {
  std::function<void()> notify;
  if (auto held = inbox.notifier.lock()) notify = **held;
  if (notify) notify();
}

std::string new_inbox_card_id() {
  static const char digits[] = "0123456789abcdef";
  std::string id = "w";
  const auto bytes = crypto::random_bytes(8).value_or(std::to_string(now_secs()));
  for (const unsigned char byte : bytes) {
    id += digits[byte >> 4];
    id += digits[byte & 15];
  }
  return id;
}

std::optional<Risk> card_risk_wording(const Stored& card) {
  if (card.kind != "choice" || !card.detail) return std::nullopt;
  std::vector<std::string> lines;
  std::string_view rest = *card.detail;
  while (!rest.empty() || lines.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view l = rest.substr(0, end);
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (const auto t = text::trim_white_space(l); !t.empty()) lines.emplace_back(t);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.empty()) return std::nullopt;
  for (const std::string& l : lines) {
    if (l.starts_with("$ ")) return command_risk(text::trim_white_space(std::string_view(l).substr(2)));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string l = lowered(lines[i]);
    if (l == "bash" || l == "command" || l == "run command" || l == "bash command" || l == "shell command" ||
        l == "powershell command") {
      if (i + 1 == lines.size()) return std::nullopt;
      return command_risk(lines[i + 1]);
    }
  }
  if (lowered(card.question).find("proceed") != std::string::npos) return command_risk(lines.front());
  return std::nullopt;
}

void refresh_card_risk(Stored& card) {
  const auto risk = card_risk_wording(card);
  card.risk = json::Raw{risk ? json::write_text(*risk) : std::string("null")};
}

std::optional<Stored> open_card_of_session(InboxStore& inbox, std::string_view session_id) {
  auto held = inbox.cards.lock();
  if (!held) return std::nullopt;
  for (const Stored& card : **held) {
    if (card.kind == "choice" && !card.answer && card.from_session == session_id) return card;
  }
  return std::nullopt;
}

std::expected<void, std::string> answer_waiting_cards(InboxStore& inbox, EventLog* events, std::string_view session_id,
                                                      std::string_view words) {
  std::vector<std::string> ids;
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    for (const Stored& card : **held) {
      if (card.kind == "waiting" && !card.answer && card.from_session == session_id) ids.push_back(card.id);
    }
  }
  for (const std::string& id : ids) {
    if (auto answered = answer_inbox_card(inbox, events, id, words, now_secs()); !answered) {
      return std::unexpected(std::move(answered.error()));
    }
  }
  return {};
}

std::expected<Stored, std::string> add_session_card(InboxStore& inbox, EventLog* events, const Session& session,
                                                    std::string_view kind, std::string_view question,
                                                    std::optional<std::string> suggested) {
  Stored card;
  card.id = new_inbox_card_id();
  card.kind = std::string(kind);
  card.from_session = session.id;
  card.from_label = session.label;
  card.question = std::string(question);
  if (suggested) {
    const std::string trimmed(text::trim_white_space(*suggested));
    if (!trimmed.empty()) card.suggested = trimmed;
  }
  card.asked_at = now_secs();
  refresh_card_risk(card);
  {
    auto held = inbox.cards.lock();
    if (!held) return std::unexpected(std::string(k_inbox_unavailable));
    (*held)->push_back(card);
    if (auto saved = write_inbox_file(inbox, **held); !saved) return std::unexpected(std::move(saved.error()));
  }
  if (events) {
    Event event = new_event("asked", kind == "choice" ? session.label + "'s own menu asks: " + card.question
                                                      : session.label + " asked: " + card.question);
    event.session = session.id;
    event.label = session.label;
    record_event(*events, event);
  }
  signal_inbox_change(inbox);
  return card;
}

std::expected<Stored, std::string> mark_answered_by_person(InboxStore& inbox, std::string_view card_id) {
  return change_inbox_card(inbox, card_id, [](Stored& card) -> std::string {
    if (!card.answer) return "That has not been answered yet.";
    card.by_person = true;
    return {};
  });
}

std::expected<Stored, std::string> set_card_answered_how(InboxStore& inbox, std::string_view card_id,
                                                         std::string text) {
  return change_inbox_card(inbox, card_id, [&](Stored& card) -> std::string {
    card.answered_how = std::move(text);
    card.record_pending.reset();
    return {};
  });
}

}  // namespace morvik::ide
