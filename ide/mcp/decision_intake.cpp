// propose_decision and propose_decision_change: an agent offers what the person said the product is
// for the repository's decisions ledger; nothing is recorded until the person taps Record.
#include "ide/mcp/decision_intake.hpp"

#include <array>
#include <set>

#include "common/json/value.hpp"
#include "common/sync/poisonable.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/mcp/settled_match.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/records/record_cards.hpp"
#include "ide/records/repository_record.hpp"

namespace morvik::ide {
namespace {

// Judges whether an agent's statement may be offered for the decisions ledger, and builds the
// inbox card that offers it. Both tools share one set of arguments, find the repository's folder
// and pass the words through decision_class_gate before any card is made. A new decision is then
// compared with what is already settled, while a change looks up the record it names. The
// successful paths meet in offer_card, which hands over to offer_decision_card. The texts already
// turned back are the state that calls change and share here, kept behind a lock.
constexpr std::array<std::string_view, 5> k_classes = {"ledger", "gate", "plan", "guidance", "founder-statement"};
// Advice for a refused class, at the same index as its word in k_classes, so the two arrays must
// keep the same order and length. The first is empty because "ledger" is the class that passes,
// and its entry is never read.
constexpr std::array<std::string_view, 5> k_belongs = {
    "",
    "A trigger or threshold is a gate: hold it as an Operations watch, a release gate or a morning check (write_plan, "
    "or board_add for an orchestrator), never as a decision.",
    "A one-off instruction is a plan item: board_add (an orchestrator) or write_plan.",
    "How agents talk or report is agent guidance: keep it with keep_record (an orchestrator) as guidance for the "
    "agents.",
    "His words on their own are kept as his words: keep_record (an orchestrator), as an FS record, word for word."};
constexpr std::string_view k_intake_rule =
    "Only what the product is and how it behaves goes in the decisions ledger. A trigger or threshold (\"when X, ask "
    "me\") is a gate; a one-off instruction is a plan item; how agents talk or report is guidance; his words alone are "
    "an FS record. Say which it is, and why, before offering anything; never move his words elsewhere silently.";
// Compared with text in normal form, so entries must be lower case. The trailing space keeps the
// word whole, so "if " is not found in "iffy"; turn_back_reason adds the space in front. When a
// text holds several, the earliest in this list is reported, not the earliest in the text.
constexpr std::array<std::string_view, 7> k_triggers = {"when ", "whenever ",   "once ",      "after ",
                                                        "if ",   "as soon as ", "the moment "};
constexpr std::array<std::string_view, 12> k_aims = {"ask me",        "tell me", "remind me", "notify me",
                                                     "alert me",      "ping me", "warn me",   "let me know",
                                                     "check with me", "ask him", "tell him",  "remind him"};
constexpr std::array<std::string_view, 10> k_units = {"$",      "€",         "£",       "usd", "aud",
                                                      "/month", "per month", "a month", "%",   " users"};
// Entries with no space at the end also catch longer forms, so " reach" matches "reaches". Those
// closed by a space need the whole word, so " over " is not found in "overview".
constexpr std::array<std::string_view, 9> k_comparisons = {" reach",  " hit",    " over ",     " above",    " below",
                                                           " under ", " exceed", " more than", " less than"};

// Texts turned back once as a trigger or threshold declared "ledger", keyed by session and wording.
sync::Poisonable<std::set<std::string>>& intake_memory() {
  // Built on first use and kept until the process ends. Nothing here removes a text or saves the
  // set, so after a restart the same words are turned back once again.
  static sync::Poisonable<std::set<std::string>> memory;
  return memory;
}

// Gives the form used both for matching and for the memory's key: words joined by one space, none
// at the ends, ASCII capitals lowered. "  When   the build " becomes "when the build", so a resend
// that differs only in spacing or ASCII case counts as the same wording.
std::string normal_form(std::string_view text) {
  std::string out;
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    out += (out.empty() ? "" : " ") + std::exchange(word, {});
  };
  for (const char32_t c : text::utf8_to_utf32(text)) {
    if (text::is_white_space(c)) {
      flush();
      continue;
    }
    text::append_utf8(word, c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
  }
  flush();
  return out;
}

std::string trimmed_view(std::string_view text) { return std::string(text::trim_white_space(text)); }

// Returns nullopt when the words read as neither a trigger nor a threshold. The trigger is tested
// first, so "Alert me if costs go over 200 a month" is reported for "if" and "alert me", although
// its number, unit and comparison would also make it a threshold.
std::optional<std::string> turn_back_reason(std::string_view decision) {
  // The added spaces let the first and last words match patterns that hold a space: a text
  // beginning with "when" is found as " when ".
  const std::string padded = " " + normal_form(decision) + " ";
  const auto has = [&](std::string_view part) { return padded.find(part) != std::string::npos; };
  std::optional<std::string_view> trigger;
  for (const std::string_view word : k_triggers)
    if (has(" " + std::string(word)) || has(", " + std::string(word))) {
      trigger = word;
      break;
    }
  std::optional<std::string_view> aim;
  for (const std::string_view phrase : k_aims)
    if (has(phrase)) {
      aim = phrase;
      break;
    }
  if (trigger && aim)
    return "it reads as a trigger aimed at him (\"" + trimmed_view(*trigger) + "…\", \"" + std::string(*aim) + "\")";
  const bool digit = std::ranges::any_of(padded, [](char c) { return c >= '0' && c <= '9'; });
  const auto unit = std::ranges::find_if(k_units, has);
  const auto comparison = std::ranges::find_if(k_comparisons, has);
  // All three signs are needed. "Hosting costs 50 usd" has a digit and a unit but no comparison,
  // so it passes.
  if (digit && unit != k_units.end() && comparison != k_comparisons.end())
    return "it reads as a threshold (a number in " + trimmed_view(*unit) + ", \"" + trimmed_view(*comparison) + "\")";
  return std::nullopt;
}

}  // namespace

// The class and its reason are checked before the words are read. A refusal for a missing, unknown
// or other class therefore stores nothing and does not use up the one turn-back, and the lock is
// taken only for words that read as a trigger or threshold.
std::expected<DeclaredClass, std::string> decision_class_gate(std::string_view session_id, std::string_view decision,
                                                              std::string_view given, std::string_view why) {
  std::string list;
  for (const std::string_view word : k_classes) list += (list.empty() ? "" : ", ") + std::string(word);
  if (why.empty() || given.empty())
    return std::unexpected("Nothing was offered: say which it is first, with class (one of " + list +
                           ") and class_why, its reason in one plain sentence. " + std::string(k_intake_rule));
  std::string lowered(given);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto found = std::ranges::find(k_classes, lowered);
  if (found == k_classes.end())
    return std::unexpected("Nothing was offered: class is one of " + list + ", not \"" + std::string(given) + "\".");
  // A known class other than the first ends here, and its index picks the advice: "gate" is at 1
  // and takes the second entry of k_belongs.
  if (found != k_classes.begin())
    return std::unexpected(
        "Not offered: you declared it a " + lowered + " (\"" + std::string(why) +
        "\"), and only what the product is and how it behaves goes in the decisions ledger (kit:D-060). " +
        std::string(k_belongs[static_cast<std::size_t>(found - k_classes.begin())]) +
        " Nothing of his was moved: put it there yourself and tell him where it is. If he says it belongs in the "
        "ledger "
        "after all, declare it ledger, with his words as class_why.");
  if (const auto reason = turn_back_reason(decision)) {
    const std::string key = std::string(session_id) + normal_form(decision);
    // Held until the return, so of two calls sending the same key at once exactly one inserts it.
    // If the lock can't be had, the offer is refused rather than passed unchecked.
    auto memory = intake_memory().lock();
    if (!memory) return std::unexpected(std::string("the intake is unavailable"));
    // The insertion does two jobs: it stores a first attempt, which is turned back below, and it
    // fails for a repeated one, which passes. The key stays in the set, so later attempts with
    // that wording pass too.
    if (!(*memory)->insert(key).second) return DeclaredClass{"ledger", std::string(why)};
    return std::unexpected(
        "Not offered yet: you declared it ledger, but " + *reason +
        ". FS-154: a trigger or threshold (\"when X, ask me\") is a gate, never a decision. Look again and declare it "
        "again: gate (then it goes to a watch, not the ledger), or ledger on purpose, with why in class_why. Sent the "
        "same words as ledger again, it is offered. Nothing of his was moved.");
  }
  return DeclaredClass{"ledger", std::string(why)};
}

std::expected<Stored, std::string> offer_decision_card(InboxStore& inbox, EventLog* events, const Session& asking,
                                                       CaptureOffer offer, std::string note) {
  if (text::trim_white_space(offer.capture.now).empty())
    return std::unexpected(std::string("An offered decision needs its words."));
  // The question and the basis are read from the offer before it is moved into the card below.
  const std::string question = "Keep this " + offer.capture.about + " in " + offer.repository_name + "?";
  std::vector<CardBasis> basis;
  if (!offer.class_word.empty()) basis.push_back({"class", offer.class_word, offer.class_why});
  if (!offer.new_because.empty()) basis.push_back({"new", "", offer.new_because});
  // A basis entry counts only if it carries words or a reference beside its label. With no note
  // and no such entry, the card is marked as having no detail.
  const bool has_detail = !note.empty() || std::ranges::any_of(basis, [](const CardBasis& b) {
    return !b.words.empty() || !b.reference.empty();
  });
  if (events) attach_event_log(inbox, events);
  auto card = add_inbox_card(inbox, asking, "capture", question, std::move(offer), "Keep", now_secs());
  if (!card) return card;
  // The basis, the detail flag and the note are not among the arguments of add_inbox_card, so they
  // are set afterwards on the id the card was given.
  return change_inbox_card(inbox, card->id, [&](Stored& c) {
    c.basis = basis;
    c.has_detail = has_detail;
    if (!note.empty()) c.detail = note;
  });
}

namespace tool_bodies {

namespace {

// Texts trimmed; empty when not given.
struct ProposeArgs {
  std::string repository;
  // Holds either the words or the reason they can't be used, so the tools can report a wrong
  // repository first. It must be checked before it is dereferenced, as both tools do.
  std::expected<std::string, std::string> decision;
  std::string class_word;
  std::string class_why;
  std::string kind;
  std::string replaces;
  std::string supersedes;
  std::string why;
  std::string when;
  std::string new_because;
};
const json::Record<ProposeArgs>& json_codec(json::Tag<ProposeArgs>) {
  using A = ProposeArgs;
  constexpr auto may_be_empty = k_text | json::defaulted;
  // Built once and shared by both tools, so each accepts fields it does not read: propose_decision
  // ignores supersedes, and propose_decision_change ignores kind and replaces.
  static const auto codec = tool_arguments<A>("ProposeArgs")
                                .field("repository", &A::repository, k_text)
                                .field("decision", &A::decision, k_text)
                                .field("class", &A::class_word, may_be_empty)
                                .field("class_why", &A::class_why, may_be_empty)
                                .field("kind", &A::kind, may_be_empty)
                                .field("replaces", &A::replaces, may_be_empty)
                                .field("supersedes", &A::supersedes, may_be_empty)
                                .field("why", &A::why, may_be_empty)
                                .field("when", &A::when, may_be_empty)
                                .field("new_because", &A::new_because, may_be_empty);
  return codec;
}

// The name the caller's projects give the repository in `folder`, else its folder's name.
std::string repository_name_of(const ToolCallContext& call, const std::string& folder) {
  // The folder's own name stands unless a repository in scope has the same path. If several
  // projects name that folder differently, the last one visited wins.
  std::string name = std::filesystem::path(folder).filename().string();
  for (const Project& project : call.scope())
    for (const Repository& repository : project.repositories)
      if (repository.path == folder) name = repository.name;
  return name;
}

// The card offering `capture` for the repository in `folder`, with the note the person reads on it.
std::expected<Stored, std::string> offer_card(const ToolCallContext& call, const std::string& folder,
                                              const DeclaredClass& declared, const ProposeArgs& a, Capture capture,
                                              std::vector<Dropped> dropped, std::string note) {
  CaptureOffer offer{.repository_path = folder,
                     .repository_name = repository_name_of(call, folder),
                     .capture = std::move(capture),
                     .class_word = declared.word,
                     .class_why = declared.why,
                     .new_because = a.new_because,
                     .dropped = std::move(dropped)};
  const auto inbox = call.state<InboxStore>();
  if (!inbox) return std::unexpected(std::string(k_inbox_unavailable));
  return offer_decision_card(*inbox, call.state<EventLog>().get(), call.caller, std::move(offer), std::move(note));
}

constexpr std::string_view k_reply_arrives = "their reply arrives in your input beginning with [from the person].";

// The checks all come before the card, so words they refuse leave none behind. The class gate runs
// before the kind and the settled decisions are looked at, so a threshold may be turned back there
// first and, when sent again, still be refused for one of those.
Answer propose_decision(const ProposeArgs& a, const ToolCallContext& call) {
  auto folder = repository_by_name(call.scope(), call.caller, a.repository);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!a.decision) return std::unexpected(a.decision.error());
  const std::string& words = *a.decision;
  auto declared = decision_class_gate(call.caller.id, words, a.class_word, a.class_why);
  if (!declared) return std::unexpected(std::move(declared.error()));
  const std::string kind = a.kind.empty() ? "decision" : a.kind;
  if (kind != "decision" && kind != "constraint")
    return std::unexpected("A record is of a decision or a constraint, not " + kind + ".");
  std::vector<SettledText> rows;
  for (const DecisionEntry& entry : read_decisions_record(*folder).commitments)
    rows.push_back({entry.id, entry.position});
  const auto matches = rank_settled_matches(words, rows, read_founding_decisions(*folder));
  // The refusal is worked out from the close matches and what the agent says is new. When there is
  // none, the same matches go into the note.
  if (auto refusal = settled_refusal(matches, a.new_because)) return std::unexpected(std::move(*refusal));
  // What the person reads beside the words: what was recorded on this before, and what the agent
  // says it replaces. A new decision supersedes nothing: a change is propose_decision_change's.
  std::string note;
  for (const SettledMatch& match : matches)
    note += (note.empty() ? "" : "\n") + ("Close to " + match.key + ": " + match.text);
  if (matches.empty()) note = "Nothing was recorded on this before.";
  // The note can't be empty here, since a match or the line above has filled it, so the break
  // always separates two lines.
  if (!a.replaces.empty()) note += "\nIt replaces, in the agent's words: " + a.replaces;
  auto card = offer_card(call, *folder, *declared, a,
                         Capture{.about = kind, .product_said = words, .now = words, .why = a.why, .when = a.when}, {},
                         std::move(note));
  if (!card) return std::unexpected(std::move(card.error()));
  return "Offered to the person (" + card->id + "). Nothing is recorded until they tap Record; " +
         std::string(k_reply_arrives);
}

// A change of a record in force: offered with the clauses of the old wording the new one no longer
// holds, each of which the person settles before the change can be recorded.
Answer offer_change(const ProposeArgs& a, const ToolCallContext& call, const std::string& folder,
                    const DeclaredClass& declared, const DecisionEntry& old) {
  const std::string& words = *a.decision;
  if (auto refusal = check_change_size(words)) return std::unexpected(std::move(*refusal));
  std::vector<Dropped> dropped;
  std::string note = old.id + " in force now: " + old.position;
  // The old wording goes first, so the result is its sentences that the new words no longer hold.
  // If "Carts keep items for a day. Returning shoppers find their saved lists waiting." becomes
  // "Carts keep items for a week.", only the second sentence is listed. Each starts as nullopt,
  // not yet settled.
  for (std::string& clause : new_sentences(old.position, words)) dropped.push_back({std::move(clause), std::nullopt});
  // Counted now, because the list is moved into the card before the answer is written.
  const std::size_t count = dropped.size();
  auto card = offer_card(
      call, folder, declared, a,
      Capture{
          .about = "decision", .product_said = words, .now = words, .why = a.why, .when = a.when, .supersedes = old.id},
      std::move(dropped), std::move(note));
  if (!card) return std::unexpected(std::move(card.error()));
  std::string drops;
  if (count > 0)
    drops = " It drops " + std::to_string(count) + " clause" + (count == 1 ? "" : "s") + " of " + old.id +
            " it no longer holds; the card lists " + (count == 1 ? "it" : "them") +
            ", and Keep waits until the person drops each on purpose or keeps it as its own decision.";
  return "Offered to the person as a change to " + old.id + " (" + card->id +
         "). Nothing changes until they tap "
         "Record; then " +
         old.id + " stops binding and stays readable in its history." + drops + " Their reply " +
         "arrives in your input beginning with [from the person].";
}

// A founding decision is not in the ledger, so nothing supersedes it: the change is offered as a
// new decision that refines it.
Answer offer_refinement(const ProposeArgs& a, const ToolCallContext& call, const std::string& folder,
                        const DeclaredClass& declared, const FoundingDecision& founding) {
  const std::string& words = *a.decision;
  // supersedes is left unset, so the card carries a new decision; its tie to the founding one is
  // told in the note.
  auto card =
      offer_card(call, folder, declared, a,
                 Capture{.about = "decision", .product_said = words, .now = words, .why = a.why, .when = a.when}, {},
                 refines_line(founding));
  if (!card) return std::unexpected(std::move(card.error()));
  const std::string& about = founding.title.empty() ? founding.now_held : founding.title;
  return founding.id + " is a founding decision (" + about +
         "), not a record in the ledger, so a change can't "
         "supersede it. Offered to the person instead as a NEW decision that refines it (" +
         card->id + "): it says \"" + words + "\", and " + founding.id +
         " stays as it is. Nothing is recorded until they tap Keep; " + std::string(k_reply_arrives);
}

// The ledger is searched before the founding decisions, and the first match decides which kind of
// offer is made. An id found in neither, such as that of a superseded record, gets the final
// refusal.
Answer propose_decision_change(const ProposeArgs& a, const ToolCallContext& call) {
  auto folder = repository_by_name(call.scope(), call.caller, a.repository);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (a.supersedes.empty()) return std::unexpected(std::string("`supersedes` is required."));
  if (!a.decision) return std::unexpected(a.decision.error());
  auto declared = decision_class_gate(call.caller.id, *a.decision, a.class_word, a.class_why);
  if (!declared) return std::unexpected(std::move(declared.error()));
  for (const DecisionEntry& entry : read_decisions_record(*folder).commitments)
    if (entry.id == a.supersedes) return offer_change(a, call, *folder, *declared, entry);
  if (const auto founding = founding_decision(*folder, a.supersedes))
    return offer_refinement(a, call, *folder, *declared, *founding);
  return std::unexpected(a.supersedes + " is not a decision in force in " + repository_name_of(call, *folder) +
                         "; read_record lists them.");
}

}  // namespace

Answer propose_decision(const ToolCallContext& call) { return with_arguments(call, propose_decision); }
Answer propose_decision_change(const ToolCallContext& call) { return with_arguments(call, propose_decision_change); }

}  // namespace tool_bodies
}  // namespace morvik::ide
