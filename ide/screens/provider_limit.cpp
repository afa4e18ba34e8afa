/*
 * Reads an agent's screen text for usage-limit and sign-in notices and brings the limit table, the
 * account notes and the inbox cards into line with it. One look fetches the session and its open
 * card, settles everything if the session has ended, and otherwise runs the limit mark, the
 * general limit words, the sign-in check and the choice tracking in that order over the same text.
 * Two separate readers look for limits: one knows each agent's exact wording and yields a reset
 * time, the other matches loose words and drives the waiting card. Both read from the bottom up
 * within a short window, so notices that have scrolled away stop counting.
 */
#include "ide/screens/provider_limit.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/account.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/screens/screen_cards.hpp"
#include "ide/screens/screen_choices.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/screen_lines.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_mark_window = 14;
constexpr std::size_t k_words_window = 12;
// This and the sign-in text below are matched as a part of the card's question when the card is to
// be answered. They must stay a literal piece of the sentences given to tell_waiting, or those
// cards would stay open after the notice has gone.
constexpr std::string_view k_limit_card_middle =
    "reached its plan's limit. It waits, and carries on when the limit refills";
constexpr std::string_view k_sign_in_card_middle = "needs signing in: open its terminal and sign in, then send again";

bool is_leading_mark(char32_t c) {
  return text::is_white_space(c) || c == U'⎿' || c == U'●' || c == U'■' || c == U'•' || c == U'◦' || c == U'✦' ||
         c == U'└' || c == U'›' || c == U'>';
}

// Box edges go first from both ends, then the marks at the start, since a mark often stands inside
// a box: "│ ⎿ You've hit your limit" becomes "You've hit your limit". The curly apostrophe is
// replaced so that the notices need only one spelling.
std::string clean_line(std::string_view l) {
  std::string_view s = line::trim(l);
  while (is_box_edge(line::first_char(s))) s.remove_prefix(line::first_char_length(s));
  while (!s.empty() && is_box_edge(line::last_char(s))) {
    // Steps back over UTF-8 continuation bytes to the start of the last character, so a three-byte
    // edge such as │ is cut off whole.
    std::size_t at = s.size() - 1;
    while (at > 0 && text::is_utf8_continuation(s[at])) --at;
    s = s.substr(0, at);
  }
  s = line::trim(s);
  while (!s.empty() && is_leading_mark(line::first_char(s))) s.remove_prefix(line::first_char_length(s));
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = text::decode_utf8_at(s, i);
    if (c.value == U'’') {
      out += '\'';
    } else {
      out.append(s.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::vector<std::string> last_of(std::vector<std::string> lines, std::size_t n) {
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

// Joins the line at `from` with up to `count` lines after it, stopping at the end of the list;
// `from` must be a valid index.
std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
  std::string out = lines[from];
  for (std::size_t i = from + 1; i < lines.size() && i <= from + count; ++i) out += " " + lines[i];
  return out;
}

// Claude Code's reset text: the line, with a time zone in parentheses that wrapped onto the next
// lines joined back, after " resets " and before " · ".
std::optional<std::string> claude_reset(const std::vector<std::string>& window, std::size_t at) {
  std::string text = window[at];
  for (std::size_t i = at + 1; i < window.size() && i <= at + 2; ++i) {
    const bool open = text.find('(') != std::string::npos;
    // A following line is taken only while a parenthesis is open, or when it begins with one.
    // "resets 9am" followed by "(Zone/City)" is joined, while "resets 9am" followed by "next
    // words" is not. At most two lines are added.
    if (open && text.find(')') == std::string::npos) {
      text += " " + window[i];
    } else if (open || !window[i].starts_with('(')) {
      break;
    } else {
      text += " " + window[i];
    }
  }
  const std::size_t resets = text.find(" resets ");
  if (resets == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(resets + 8);
  rest = rest.substr(0, rest.find(" · "));
  rest = line::trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// Limit notes are kept by the id of the session's account with the agent's vendor; a session with
// no such account shares one entry under the agent's own word.
std::string account_key(const Session& session) {
  const std::string_view kind = agent_kind_word(session.agent);
  for (const AccountRef& ref : session.accounts) {
    if (vendor_word(ref.vendor) == kind) return ref.id;
  }
  return std::string(kind);
}

void review_limit_mark(ScreensContext& screens, const Session& session, std::string_view text) {
  ScreenWatchState& state = *screens.watch;
  auto held = state.limited_sessions.lock();
  if (!held) return;
  const auto mark = read_limit_mark(session.agent, text);
  auto& table = **held;
  // Forgetting the mark once the notice is gone lets the same limit be announced again when it
  // comes back.
  if (!mark) {
    table.erase(session.id);
    return;
  }
  const auto it = table.find(session.id);
  // The same notice is seen on look after look; only a new mark or a changed reset time gets past
  // this line to the notifier.
  if (it != table.end() && it->second == *mark) return;
  table[session.id] = *mark;
  // The notifier runs while `held` still guards the table.
  if (const auto* notify = state.limit_notifier.get(); notify && *notify) {
    (*notify)(ProviderLimit{session.id, mark->agent, mark->resets_at});
  }
}

void review_limit_words(ScreensContext& screens, const Session& session, std::string_view text) {
  const auto limit_line = limit_words_line(text);
  // Runs before the agent is checked, so for any agent a limit card is answered as soon as the
  // words have left the window.
  if (!limit_line) {
    screens.cards->answer_waiting(session.id, k_limit_card_middle, "No longer waiting: the limit has refilled.");
    return;
  }
  // Only Claude and Codex get the account note and the waiting card from these loose words; other
  // agents have just the mark.
  if (session.agent != AgentKind::claude && session.agent != AgentKind::codex) return;
  if (screens.accounts) {
    if (auto notices = screens.accounts->limit_notices().lock()) {
      (**notices)[account_key(session)] =
          LimitNotice{std::string(line::trim(*limit_line)), "on " + session.label + "'s screen", now_secs()};
    }
  }
  screens.cards->tell_waiting(session, session.label +
                                           " reached its plan's limit. It waits, and carries on when the limit "
                                           "refills. (" +
                                           *limit_line + ")");
}

}  // namespace

std::vector<std::string> clean_screen_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view l : line::split_lines(text)) {
    std::string cleaned = clean_line(l);
    if (!cleaned.empty()) out.push_back(std::move(cleaned));
  }
  return out;
}

std::optional<std::string> reset_time_after(std::string_view text, std::string_view marker) {
  // Folds ASCII letters byte for byte, so the text keeps its length and a position found in the
  // folded copy is valid in the original.
  const auto fold = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  const std::size_t at = fold(text).find(fold(marker));
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = text.substr(at + marker.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '.') continue;
    // Only a full stop before white space or at the very end closes the time, so "1:00 in 2.5
    // hours. More text" gives "1:00 in 2.5 hours".
    if (i + 1 == rest.size() || text::is_white_space(text::decode_utf8_at(rest, i + 1).value)) {
      rest = rest.substr(0, i);
      break;
    }
  }
  rest = line::trim(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::optional<LimitMark> read_limit_mark(AgentKind agent, std::string_view screen_text) {
  const auto window = last_of(clean_screen_lines(screen_text), k_mark_window);
  // Going from the last line upwards lets the newest notice win when several are still in the
  // window.
  for (std::size_t i = window.size(); i-- > 0;) {
    const std::string& l = window[i];
    switch (agent) {
      case AgentKind::claude: {
        if (l.starts_with("You've hit your ")) {
          const std::size_t at = l.find(" limit");
          const std::string_view after = std::string_view(l).substr(at == std::string::npos ? 0 : at + 6);
          // Nothing but the end of the line or a " ·" part may follow " limit", so "You've hit
          // your limit for today" is not taken for the notice. A word in between, as in "your
          // weekly limit", is allowed.
          if (at != std::string::npos && (after.empty() || after.starts_with(" ·"))) {
            return LimitMark{agent, claude_reset(window, i)};
          }
        }
        if (l.starts_with("You've reached your ") && l.find(" limit") != std::string::npos) {
          return LimitMark{agent, std::nullopt};
        }
        break;
      }
      case AgentKind::codex:
        if (l.starts_with("You've hit your usage limit")) {
          // The time may stand on a line below the notice, so up to three more lines are searched
          // with it.
          return LimitMark{agent, reset_time_after(joined(window, i, 3), "try again at ")};
        }
        break;
      case AgentKind::gemini:
        if (l.starts_with("Usage limit reached for ")) {
          return LimitMark{agent, reset_time_after(joined(window, i, 2), "Access resets at ")};
        }
        break;
      case AgentKind::shell:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> limit_words_line(std::string_view screen_text) {
  std::vector<std::string> lines;
  for (std::string_view l : line::split_lines(screen_text)) {
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (const auto t = line::trim(l); !t.empty()) lines.emplace_back(t);
  }
  lines = last_of(std::move(lines), k_words_window);
  for (std::size_t i = lines.size(); i-- > 0;) {
    // The words are compared in lower case, but the line is returned with its own capitals because
    // it is shown on the card.
    const std::string cleaned = strip_screen_marks(lines[i]);
    const std::string lowered = line::lower(cleaned);
    const auto any = [&](std::initializer_list<std::string_view> words) {
      for (std::string_view w : words) {
        if (lowered.find(w) != std::string::npos) return true;
      }
      return false;
    };
    // One line must hold a word from both lists: "usage limit" alone says nothing about what
    // happens next and is passed over.
    if (any({"usage limit", "limit reached", "hit your limit", "reached your limit", "out of usage"}) &&
        any({"reset", "try again", "upgrade", "switch"})) {
      return cleaned;
    }
  }
  return std::nullopt;
}

const json::Record<ProviderLimit>& json_codec(json::Tag<ProviderLimit>) {
  static const auto codec = json::Record<ProviderLimit>("ProviderLimit")
                                .field("session", &ProviderLimit::session)
                                .field("provider", &ProviderLimit::provider)
                                .field("resetsAt", &ProviderLimit::resets_at, json::optional | json::omit_empty);
  return codec;
}

std::string provider_limit_json(const ProviderLimit& limit) { return json::write_text(limit); }

void review_session_screen(ScreensContext& screens, std::string_view session_id,
                           std::chrono::steady_clock::time_point now) {
  const auto session = find_session(*screens.sessions, session_id);
  if (!session || !screens.cards) return;
  const auto open_card = open_screen_card(screens, session->id);
  // An ended session can no longer be answered, so its open choice card is closed, and the empty
  // middle closes all of its waiting cards too.
  if (!session->live) {
    const std::string words = session->label + " ended before this was answered; nothing was sent.";
    if (open_card) (void)screens.cards->answer(open_card->id, words);
    screens.cards->answer_waiting(session->id, "", words);
    return;
  }
  const auto text = screen_tail_text(*screens.terminals, session->id);
  // Without any text nothing can be judged, so marks and cards stay as they are until a later
  // look.
  if (!text) return;
  review_limit_mark(screens, *session, *text);
  review_limit_words(screens, *session, *text);
  std::optional<ScreenPrompt> prompt;
  // On a sign-in screen the prompt stays empty, so its entries are not raised as a choice card,
  // and a choice card still open is treated as having left the screen.
  if (const auto program = sign_in_prompt_agent(*text)) {
    screens.cards->tell_waiting(*session,
                                *program + " needs signing in: open its terminal and sign in, then send again.");
  } else {
    screens.cards->answer_waiting(session->id, k_sign_in_card_middle,
                                  "Its sign-in screen is gone: messages can go to it again.");
    prompt = read_screen_prompt(*text);
  }
  track_screen_choice(screens, *session, prompt, open_card, now);
}

}  // namespace morvik::ide
