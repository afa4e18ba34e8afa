/*
 * Keeps a session's on-screen menu and its inbox card in step, and types the answer given on a
 * card into the terminal. The tracking side runs once per look: it compares the menu with the card
 * under the watch table's lock, picks one decision, releases the lock and only then calls the
 * inbox. The answering side waits for a still screen, checks that it shows the card's question,
 * sends keys and watches their effect before it settles the card. The two meet in the session's
 * watch entry, whose `answering` field keeps the tracker from withdrawing a card while its answer
 * is being typed.
 */
#include "ide/screens/screen_choices.hpp"

#include <algorithm>
#include <functional>
#include <thread>

#include "common/clock.hpp"
#include "common/text/utf8.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/screen_lines.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/typed_input.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// What one look decides to do with the card. It is chosen while the watch table is locked and
// carried out afterwards. The two withdrawals differ only in whether the person seems to have
// typed the answer in the terminal.
enum class Decision { nothing, post, refresh, withdraw_in_terminal, withdraw_no_longer };

// Characters that are neither white space nor U+001F.
std::size_t visible_chars(std::string_view key) {
  std::size_t n = 0;
  for (std::string_view w : line::words(key)) {
    // Counting every byte that is not a continuation byte gives the number of characters, so
    // accented letters and symbols count once.
    for (char c : w) n += !text::is_utf8_continuation(c) && c != '\x1f';
  }
  return n;
}

// The screen key of a card: the one it was made from when the watch knows it, else its question
// and choices as they stand.
std::string key_of_card(const ScreenCard& card, const std::optional<std::string>& known) {
  // The screen's own key is preferred because the card may carry the stock sentence of
  // choice_card_question instead of the screen's question, and a key built from that would not
  // match the screen.
  if (known) return *known;
  std::string key = card.question;
  key += '\x1f';
  for (std::size_t i = 0; i < card.choices.size(); ++i) {
    if (i > 0) key += '\x1f';
    key += card.choices[i];
  }
  return key;
}

bool passed(SteadyClock::time_point since, SteadyClock::time_point now, SteadyClock::duration span) {
  // A `now` earlier than `since` counts as not passed, whatever the span.
  return now >= since && now - since >= span;
}

std::uint64_t person_writes_of(TerminalRegistry& terminals, std::string_view id) {
  const auto screen = find_terminal(terminals, id);
  // No terminal, or a lock that cannot be had, counts as zero writes.
  if (!screen) return 0;
  auto guard = (*screen)->lock();
  return guard ? (**guard).person_writes : 0;
}

void record_card(ScreenWatchState& state, std::string_view session_id, const ScreenCard& card, std::uint64_t writes,
                 std::string key) {
  auto held = state.screen_choices.lock();
  if (!held) return;
  // Ties the card to the menu it came from and to the person's write count at that time. Later
  // looks compare with both, and a clock of absence left from an earlier card is cleared.
  ScreenChoiceWatch& entry = (**held)[std::string(session_id)];
  entry.writes_at_card = writes;
  entry.card_id = card.id;
  entry.card_key = std::move(key);
  entry.missing_since.reset();
}

std::expected<ScreenCard, std::string> post_choice_card(ScreensContext& screens, const Session& session,
                                                        std::uint64_t writes, bool startup,
                                                        const ScreenPrompt& prompt) {
  auto [question, detail] = choice_card_question(agent_kind_display_name(session.agent), prompt);
  const std::vector<std::string>& raw = prompt.options;
  const std::vector<std::string> kept = real_choice_options(raw);
  ChoicePost post{.detail = std::move(detail), .from_replay = startup};
  // A menu of which at most one entry is a real option is posted without options, as a plain
  // question to be dealt with in the terminal.
  if (kept.size() <= 1 && raw.size() >= 2) {
    post.question = std::move(question);
  } else {
    const bool all_kept = kept.size() == raw.size();
    const std::vector<std::string>& options = all_kept ? raw : kept;
    // The selected index counts in the full list. Once entries have been cut off it may no longer
    // fit, so the first kept option is suggested instead.
    const std::size_t suggestion = all_kept ? prompt.selected : 0;
    if (options.size() < 2) return std::unexpected(std::string("A choice needs at least two options."));
    post.question = std::string(line::trim(question));
    post.options = options;
    post.suggested = suggestion < options.size() && !prompt.submit ? std::optional(options[suggestion]) : std::nullopt;
    post.submit = prompt.submit;
  }
  auto made = screens.cards->post_choice(session, post);
  // Only a card the inbox accepted is recorded; after a failure the next look finds no card and
  // can post again.
  if (made) record_card(*screens.watch, session.id, *made, writes, prompt_key(prompt));
  return made;
}

std::expected<ScreenCard, std::string> refresh_choice_card(ScreenCards& cards, const ScreenCard& open,
                                                           std::string question, std::optional<std::string> detail,
                                                           const ScreenPrompt& prompt) {
  const std::vector<std::string>& options = prompt.options;
  // For a menu of check boxes the index is put past the end, so that no option comes out as
  // suggested below.
  const std::size_t selected = prompt.submit ? options.size() : prompt.selected;
  if (open.kind != "choice" || open.answered) return std::unexpected(open.id + " is not an open choice.");
  // A list with entries that are not real options would give the card a different set of choices,
  // so the refresh is refused and the card keeps what it has.
  if (options.size() < 2 || real_choice_options(options).size() != options.size()) {
    return std::unexpected(std::string("A choice needs at least two real options."));
  }
  return cards.refresh_choice(
      open.id, ChoicePost{.question = std::string(line::trim(question)),
                          .detail = std::move(detail),
                          .options = options,
                          .suggested = selected < options.size() ? std::optional(options[selected]) : std::nullopt,
                          .submit = prompt.submit});
}

}  // namespace

std::vector<std::string> choice_text_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\x1f', start);
    // On the last piece `end` is npos and the length runs past the text, which substr cuts to what
    // is left. Even an empty text yields one piece, so callers may take the front one.
    pieces.push_back(line::without_white_space(text.substr(start, end - start)));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Compares two keys loosely, since a menu may be seen partly cut off. With white space removed,
// one question must end with the other: "Edit a.txt? Go on?" matches "Go on?". Each pair of
// options must match from the start, as "Yes" and "Yes, always" do. Options beyond the shorter
// list are not compared.
bool same_choice_text(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto pa = choice_text_pieces(a);
  const auto pb = choice_text_pieces(b);
  const std::string& qa = pa.front();
  const std::string& qb = pb.front();
  if (qa.empty() || qb.empty() || !(qa.ends_with(qb) || qb.ends_with(qa))) return false;
  // Without options there is too little to compare loosely, so such a key matches only its exact
  // equal, which was dealt with at the top.
  if (pa.size() == 1 || pb.size() == 1) return false;
  for (std::size_t i = 1; i < std::min(pa.size(), pb.size()); ++i) {
    if (pa[i].empty() || pb[i].empty() || !(pa[i].starts_with(pb[i]) || pb[i].starts_with(pa[i]))) return false;
  }
  return true;
}

std::vector<std::string> real_choice_options(const std::vector<std::string>& options) {
  std::vector<std::string> kept;
  for (const std::string& option : options) {
    const std::string_view o = line::trim_start(option);
    // The first entry that looks like a prompt line or a "[from " line ends the menu; it and
    // everything after it are dropped, even if later entries look real.
    if (o.starts_with('>') || o.starts_with("[from ")) break;
    // Skips a number such as "2. " or "(2) " so that a numbered "[from " entry is recognised too.
    const std::size_t lead = o.find_first_not_of("0123456789 ().");
    if (lead != std::string_view::npos && o.substr(lead).starts_with("[from ")) break;
    kept.push_back(option);
  }
  return kept;
}

std::pair<std::string, std::optional<std::string>> choice_card_question(std::string_view agent_name,
                                                                        const ScreenPrompt& prompt) {
  const std::size_t n = line::char_count(prompt.question);
  // The screen's own words are used only when they read like one question: 3 to 200 characters, no
  // run of three spaces, no bullet or plus sign in front. Otherwise a stock sentence takes their
  // place, and the detail is dropped with them.
  if (n >= 3 && n <= 200 && prompt.question.find("   ") == std::string::npos && !starts_with_bullet(prompt.question) &&
      !prompt.question.starts_with('+')) {
    return {prompt.question, prompt.detail};
  }
  return {std::string(agent_name) + " is asking for approval in its terminal — open it", std::nullopt};
}

std::optional<ScreenCard> open_screen_card(ScreensContext& screens, std::string_view session_id) {
  // The inbox's open choice comes first. The tracked id is the second way in, for a card that the
  // inbox does not list as a choice, such as a menu posted as a plain question.
  if (auto open = screens.cards->open_choice(session_id)) return open;
  std::optional<std::string> tracked;
  if (auto held = screens.watch->screen_choices.lock()) {
    const auto it = (*held)->find(session_id);
    if (it != (*held)->end()) tracked = it->second.card_id;
  }
  if (!tracked) return std::nullopt;
  auto card = screens.cards->find(*tracked);
  // The tracked id may be out of date, so an answered card or one from another session is not
  // taken.
  if (!card || card->answered || card->from_session != session_id) return std::nullopt;
  return card;
}

void track_screen_choice(ScreensContext& screens, const Session& session, const std::optional<ScreenPrompt>& prompt,
                         const std::optional<ScreenCard>& open_card, SteadyClock::time_point now) {
  const auto screen = find_terminal(*screens.terminals, session.id);
  const bool startup = screen && startup_prompt_held(**screen, prompt ? &*prompt : nullptr);
  // Read before the watch table is locked, so the terminal's lock and the table's are not held
  // together.
  const std::uint64_t writes = person_writes_of(*screens.terminals, session.id);
  const std::string key = prompt ? prompt_key(*prompt) : std::string();
  Decision decision = Decision::nothing;
  bool prompt_after_withdraw = false;
  std::optional<std::string> card_key;
  {
    auto held = screens.watch->screen_choices.lock();
    if (!held) return;
    ScreenChoiceWatch& entry = (**held)[session.id];
    // The memory of an answered question lasts only while that question is still on the screen.
    // Once it goes or changes, the same words asked again raise a new card at once.
    if (entry.answered_choice && !(prompt && same_choice_text(entry.answered_choice->first, key))) {
      entry.answered_choice.reset();
    }
    if (open_card) {
      // The open card is not the one this entry knows, so what was noted about the earlier card is
      // dropped and the key is built from the card's own text below.
      if (entry.card_id != open_card->id) {
        entry.card_id = open_card->id;
        entry.card_key.reset();
        entry.writes_at_card.reset();
        entry.missing_since.reset();
      }
      card_key = key_of_card(*open_card, entry.card_key);
      if (prompt && same_choice_text(*card_key, key)) {
        entry.missing_since.reset();
        // Only a fuller view of the same question updates the card; a view with fewer characters,
        // perhaps half scrolled away, leaves it as it is.
        if (visible_chars(key) > visible_chars(*card_key)) decision = Decision::refresh;
      } else if (entry.answering != open_card->id) {
        // The card's question is not on the screen, and no answer to this card is being typed. The
        // first such look starts the clock and later ones are counted.
        if (!entry.missing_since) {
          entry.missing_since = now;
          entry.missing_looks = 1;
        } else {
          ++entry.missing_looks;
        }
        // Both the time and the number of looks must be reached, so a short redraw does not
        // withdraw a card. Looks at 0, 1 and 2 s withdraw it at the third; looks at 0 and 5 s do
        // not yet, being only two.
        if (passed(*entry.missing_since, now, 2s) && entry.missing_looks >= 3) {
          // More writes by the person than when the card was made are taken as an answer given in
          // the terminal. Without a recorded count it is only said that the question has gone.
          decision = entry.writes_at_card && writes > *entry.writes_at_card ? Decision::withdraw_in_terminal
                                                                            : Decision::withdraw_no_longer;
          entry.card_id.reset();
          entry.card_key.reset();
          entry.writes_at_card.reset();
          entry.answered_choice.reset();
          entry.missing_since.reset();
          // Another question already stands on the screen, so it gets its own card in this same
          // look, after the old one is closed.
          prompt_after_withdraw = prompt.has_value();
        }
      }
    } else {
      entry.card_id.reset();
      entry.card_key.reset();
      entry.writes_at_card.reset();
      entry.missing_since.reset();
      if (prompt) {
        // A program may keep its menu on the screen for a moment after taking the answer, so the
        // same question is not posted again for 10 seconds. If it still stands there after that,
        // it becomes a new card.
        const bool just_answered = entry.answered_choice && !(now >= entry.answered_choice->second &&
                                                              passed(entry.answered_choice->second, now, 10s));
        if (!just_answered) decision = Decision::post;
      }
    }
  }
  // The table's lock has been released by now; posting and refreshing take it again to record
  // their result.
  ScreenCards& cards = *screens.cards;
  switch (decision) {
    case Decision::nothing:
      return;
    case Decision::post:
      (void)post_choice_card(screens, session, writes, startup, *prompt);
      return;
    case Decision::refresh: {
      auto [question, detail] = choice_card_question(agent_kind_display_name(session.agent), *prompt);
      if (refresh_choice_card(cards, *open_card, std::move(question), std::move(detail), *prompt)) {
        // The fuller key is stored only when the inbox took the new text; otherwise the next look
        // sees the same difference and tries again.
        if (auto held = screens.watch->screen_choices.lock()) (**held)[session.id].card_key = key;
      }
      return;
    }
    case Decision::withdraw_in_terminal:
      if (cards.answer(open_card->id, "Answered in its own terminal.")) {
        (void)cards.mark_answered_by_person(open_card->id, "terminal");
      }
      break;
    case Decision::withdraw_no_longer:
      (void)cards.answer(open_card->id, "No longer asking on its screen. Nothing was sent to it from here.");
      break;
  }
  if (prompt_after_withdraw) (void)post_choice_card(screens, session, writes, startup, *prompt);
}

void remember_answered_choice(ScreenWatchState& state, std::string_view session_id, std::string key,
                              SteadyClock::time_point at) {
  auto held = state.screen_choices.lock();
  if (!held) return;
  ScreenChoiceWatch& entry = (**held)[std::string(session_id)];
  // The card fields are cleared because that card is settled. `answering` is left alone: the
  // caller that set it also clears it.
  entry.answered_choice = std::pair{std::move(key), at};
  entry.writes_at_card.reset();
  entry.card_id.reset();
  entry.card_key.reset();
  entry.missing_since.reset();
}

namespace {

// Waits until the session's screen has stood still for a moment (at most 5 seconds). A program such
// as Claude Code draws a menu a moment before it listens for keys, and keys that come in between
// are lost: a Down that never moves the pointer, an Enter that answers nothing.
void wait_until_settled(ScreensContext& screens, std::string_view session_id) {
  std::optional<std::string> last;
  auto still_since = SteadyClock::now();
  for (const auto until = SteadyClock::now() + 5s; SteadyClock::now() < until; std::this_thread::sleep_for(100ms)) {
    auto text = screen_tail_text(*screens.terminals, session_id);
    // A missing screen ends the wait without an error; the caller finds it out at its own next
    // read.
    if (!text) return;
    if (text != last) {
      last = std::move(*text);
      still_since = SteadyClock::now();
    } else if (SteadyClock::now() - still_since >= 700ms) {
      return;
    }
  }
}

// Waits until the session's program has read the arrow keys (at most 30 seconds), then, for a short
// while, until its menu points at `chosen`. A program that is slow to take keys in (a loaded
// machine) and then reads the arrows and Enter together takes Enter for the answer it still
// pointed at; one that never redraws its pointer is given Enter anyway once the wait is over.
void wait_for_pointer(ScreensContext& screens, std::string_view session_id, const std::string& card_key,
                      std::size_t chosen) {
  for (const auto until = SteadyClock::now() + 30s; SteadyClock::now() < until; std::this_thread::sleep_for(50ms)) {
    const auto unread = unread_terminal_input(*screens.terminals, session_id);
    // A count that cannot be had ends the wait just as an empty one does.
    if (!unread || *unread == 0) break;
  }
  const auto until = SteadyClock::now() + 3s;
  while (SteadyClock::now() < until) {
    const auto text = screen_tail_text(*screens.terminals, session_id);
    if (!text) return;
    const auto prompt = read_screen_prompt(*text);
    // The pointer counts only on the same menu; another question whose pointer happens to stand at
    // the same index does not end the wait.
    if (prompt && same_choice_text(card_key, prompt_key(*prompt)) && prompt->selected == chosen) return;
    std::this_thread::sleep_for(50ms);
  }
}

// Waits until the session's program has read what was typed into it (at most 30 seconds), then up to
// `limit` for `shows` to hold of its screen's question (none: no question on it); whether it did.
bool screen_comes_to(ScreensContext& screens, std::string_view session_id,
                     const std::function<bool(const std::optional<ScreenPrompt>&)>& shows,
                     SteadyClock::duration limit) {
  for (const auto until = SteadyClock::now() + 30s; SteadyClock::now() < until; std::this_thread::sleep_for(50ms)) {
    const auto unread = unread_terminal_input(*screens.terminals, session_id);
    if (!unread || *unread == 0) break;
  }
  for (const auto until = SteadyClock::now() + limit;; std::this_thread::sleep_for(50ms)) {
    const auto text = screen_tail_text(*screens.terminals, session_id);
    if (!text) return false;
    // The screen is checked before the time is, so it gets at least one look even with no time
    // left. A screen without a question is passed on as none and may satisfy `shows`, while a
    // missing screen is a plain failure.
    if (shows(read_screen_prompt(*text))) return true;
    if (SteadyClock::now() >= until) return false;
  }
}

// Types the keys one by one, a moment apart, as a person would.
std::expected<void, std::string> type_keys(ScreensContext& screens, std::string_view session_id,
                                           const std::vector<std::string>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(80ms);
    // The first failed write stops the typing; keys already sent are not taken back.
    if (auto written = write_to_terminal(*screens.terminals, session_id, keys[i]); !written) {
      return std::unexpected(written.error());
    }
  }
  return {};
}

// Moves the menu's pointer from `from` to `to` with arrow keys, then waits for it to stand there.
std::expected<void, std::string> move_pointer(ScreensContext& screens, std::string_view session_id,
                                              const std::string& card_key, std::size_t from, std::size_t to) {
  std::vector<std::string> keys;
  // At most one of the two loops runs: from 2 to 0 gives two Ups, from 0 to 2 two Downs. Equal
  // positions need no keys and so no waiting.
  for (std::size_t at = from; at > to; --at) keys.emplace_back("\x1b[A");
  for (std::size_t at = from; at < to; ++at) keys.emplace_back("\x1b[B");
  if (keys.empty()) return {};
  if (auto typed = type_keys(screens, session_id, keys); !typed) return typed;
  std::this_thread::sleep_for(80ms);
  wait_for_pointer(screens, session_id, card_key, to);
  return {};
}

// What the card says when its question still stands on the screen after the keys of its answer.
std::string not_taken(const ScreenCard& card) {
  return "The answer was not taken: " + card.from_label +
         " still asks this on its screen. The card stays open: answer it here again, or in its own terminal.";
}

}  // namespace

std::expected<ScreenCard, std::string> answer_screen_choice(ScreensContext& screens, std::string_view card_id,
                                                            std::size_t chosen, std::string_view words) {
  return answer_screen_choices(screens, card_id, {chosen}, words);
}

std::expected<ScreenCard, std::string> answer_screen_choices(ScreensContext& screens, std::string_view card_id,
                                                             const std::vector<std::size_t>& chosen,
                                                             std::string_view words) {
  if (!screens.cards) return std::unexpected(std::string(k_screen_cards_unavailable));
  const auto card = screens.cards->find(card_id);
  if (!card) return std::unexpected("there is no question " + std::string(card_id));
  if (card->kind != "choice" || card->answered)
    return std::unexpected(std::string(card_id) + " is not an open choice.");
  const bool ticks = card->submit.has_value();
  // A plain menu takes exactly one option and a menu of check boxes at least one; this is settled
  // before anything is typed.
  if (chosen.empty() || (!ticks && chosen.size() != 1))
    return std::unexpected(
        std::string(ticks ? "Tick at least one of its options, then send them." : "A menu takes one of its options."));
  std::optional<std::string> known;
  if (auto held = screens.watch->screen_choices.lock()) {
    const auto it = (*held)->find(card->from_session);
    // The stored key is used only if the entry still speaks of this very card; otherwise the key
    // is built from the card's own text.
    if (it != (*held)->end() && it->second.card_id == card->id) known = it->second.card_key;
  }
  const std::string card_key = key_of_card(*card, known);
  // True when the screen shows this card's question, as the same kind of menu, with every chosen
  // index within its options. It is used before the first key and again after each tick, so keys
  // do not carry on into another menu.
  const auto fits = [&](const std::optional<ScreenPrompt>& prompt) {
    if (!prompt || !same_choice_text(card_key, prompt_key(*prompt)) || prompt->submit.has_value() != ticks)
      return false;
    return std::ranges::all_of(chosen, [&](std::size_t c) { return c < prompt->options.size(); });
  };
  wait_until_settled(screens, card->from_session);
  std::optional<ScreenPrompt> shown;
  // Six looks with five pauses of 150 ms between them give a half-drawn menu up to 0.75 s more to
  // appear whole.
  for (int look = 0; look < 6 && !shown; ++look) {
    if (look > 0) std::this_thread::sleep_for(150ms);
    const auto text = screen_tail_text(*screens.terminals, card->from_session);
    if (!text) break;
    if (auto prompt = read_screen_prompt(*text); fits(prompt)) shown = std::move(prompt);
  }
  if (!shown) {
    return std::unexpected(card->from_label +
                           " isn't showing this question on its screen now, so nothing was sent. The card stays "
                           "until it is answered or its question goes.");
  }
  const std::string& session_id = card->from_session;
  // While the keys go in, the question's leaving the screen is this answer's to tell.
  if (auto held = screens.watch->screen_choices.lock()) (**held)[session_id].answering = card->id;
  // Clears the mark on every way out, early errors included. If it stayed set, the tracker would
  // not withdraw this card when its question leaves the screen.
  struct Done {
    ScreensContext& screens;
    const std::string& session_id;
    ~Done() {
      if (auto held = screens.watch->screen_choices.lock()) (**held)[session_id].answering.reset();
    }
  } done{screens, session_id};
  // Follows where the pointer stands, so each move is counted from the option last reached.
  std::size_t at = shown->selected;
  if (ticks) {
    // Each option whose box is not as chosen is toggled with Space, and seen toggled, in turn; then
    // the entry that sends them is taken.
    for (std::size_t k = 0; k < shown->options.size(); ++k) {
      const bool wanted = std::ranges::find(chosen, k) != chosen.end();
      // A box already as wanted is left alone. With ticks {on, off, off} and option 1 chosen,
      // option 0 is switched off, option 1 on, and option 2 is skipped.
      if (k < shown->ticked.size() && shown->ticked[k] == wanted) continue;
      if (auto moved = move_pointer(screens, session_id, card_key, at, k); !moved)
        return std::unexpected(moved.error());
      at = k;
      if (auto typed = type_keys(screens, session_id, {" "}); !typed) return std::unexpected(typed.error());
      // Space only flips a box, so its new state must be seen before the next step; a lost key
      // would otherwise send the wrong set.
      const bool toggled = screen_comes_to(
          screens, session_id,
          [&](const std::optional<ScreenPrompt>& p) {
            return fits(p) && k < p->ticked.size() && p->ticked[k] == wanted;
          },
          3s);
      if (!toggled) return std::unexpected(not_taken(*card));
    }
    if (auto moved = move_pointer(screens, session_id, card_key, at, shown->submit_at); !moved)
      return std::unexpected(moved.error());
  } else if (auto moved = move_pointer(screens, session_id, card_key, at, chosen.front()); !moved) {
    return std::unexpected(moved.error());
  }
  // Enter goes in by itself, after the pointer has had its time to arrive, so that it is not read
  // together with the arrow keys.
  if (auto written = write_to_terminal(*screens.terminals, session_id, "\r"); !written) {
    return std::unexpected(written.error());
  }
  // Settled only once the screen shows the question answered: gone, or another one asked (for a
  // menu of one choice, the same question about something else counts as another).
  const bool taken = screen_comes_to(
      screens, session_id,
      [&](const std::optional<ScreenPrompt>& p) {
        return !p || !same_choice_text(card_key, prompt_key(*p)) || (!ticks && p->detail != shown->detail);
      },
      10s);
  // The card has not been touched so far, so it simply stays open and can be answered again.
  if (!taken) return std::unexpected(not_taken(*card));
  auto answered = screens.cards->answer(card_id, words);
  if (!answered) return answered;
  // Remembered under the key seen on the screen, so the tracker does not raise the same menu again
  // while it lingers there.
  remember_answered_choice(*screens.watch, session_id, prompt_key(*shown), SteadyClock::now());
  // Failing to add this mark does not undo the answer: the card as first answered is returned
  // instead.
  if (auto marked = screens.cards->mark_answered_by_person(card_id, std::nullopt)) answered = std::move(marked);
  const std::string question = line::lower(shown->question);
  // After a trust question or an update notice, the time of the answer is noted for the session
  // with a count starting at zero. If that table cannot be locked the note is skipped, and the
  // answer still stands.
  if (is_trust_prompt(shown->question) || question.starts_with("update available")) {
    if (auto waits = screens.watch->after_menu_waits.lock()) {
      (**waits)[session_id] = AfterMenuWait{SteadyClock::now(), 0};
    }
  }
  return answered;
}

}  // namespace morvik::ide
