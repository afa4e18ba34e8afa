/*
 * Weighs one act against an ordered list of rules, where the first rule that matches settles the
 * outcome and its reason. Refusals come first, then asks that hold at every level, then the level,
 * the person's area choices and the monthly limit. permission_hand turns an action id into the
 * record and subject for those rules and folds the outcome into go, ask or never, while
 * catalogue_hand maps the gate alone.
 */
#include "ide/permissions/permission_verdict.hpp"

#include <algorithm>

#include "common/text/concat.hpp"

namespace morvik::ide {
namespace {

Verdict acts(std::string reason) { return {VerdictOutcome::acts, std::move(reason)}; }
Verdict asks(std::string reason) { return {VerdictOutcome::asks, std::move(reason)}; }

std::string you_chose(PermissionLevel level) { return text::concat("you chose ", level_title(level)); }

}  // namespace

// With known left false, limit_reason never gets to compare currency or cents, so spending that is
// not refused ends as an ask at every level.
Spent unknown_spend() {
  return Spent{.known = false,
               .why =
                   "Claude Code and Codex don't show what they bill to other programs, and Morvik holds no keys to "
                   "ask their vendors."};
}

std::string_view outcome_word(VerdictOutcome outcome) {
  switch (outcome) {
    case VerdictOutcome::acts:
      return "acts";
    case VerdictOutcome::asks:
      return "asks";
    case VerdictOutcome::refused:
      return "refused";
  }
  return "asks";
}

std::optional<std::string> limit_reason(const std::optional<Limit>& limit, const Spent& spent) {
  if (!limit) return "no monthly limit is set, and real money is spent only within one";
  if (!spent.known) {
    // Trims a view, so spent.why itself is untouched. Every full stop at the end goes, as the text
    // lands inside parentheses mid-sentence.
    std::string_view why = spent.why;
    while (why.ends_with('.')) why.remove_suffix(1);
    return text::concat("this month's spend is unknown (", why, "), so it may be past your limit of ",
                        amount_text(*limit));
  }
  // Currency is settled before amounts, since cents of two currencies cannot be compared.
  if (spent.currency != limit->currency)
    return text::concat("this month's spend is in ", spent.currency, " and your limit in ", limit->currency);
  // Strictly below: with a limit of 2500 cents, 2499 passes and 2500 asks.
  if (spent.cents < limit->cents) return std::nullopt;
  return text::concat("this month's spend has reached your limit of ", amount_text(*limit));
}

Verdict permission_verdict(const Permissions& record, const PermissionSubject& subject, const Spent& spent) {
  using A = PermissionArea;
  const auto touches = [&](A area) { return std::ranges::find(subject.areas, area) != subject.areas.end(); };

  // All areas are checked for a refusal before anything can ask, so one area set to never
  // outweighs even a person_only gate.
  for (A area : subject.areas) {
    if (area == A::landing || area == A::decisions || area == A::reading) continue;
    if (area == A::permissions || effective_choice(record, area) == AreaChoice::never) {
      return {VerdictOutcome::refused,
              text::concat("You said agents never do this (", area_title(area),
                           "), at any level. Only you can change that, in Settings \u203A Permissions.")};
    }
  }
  if (subject.gate == ActionGate::person_only) return asks("only you can do this, at every level");
  if (touches(A::decisions)) return asks("a decision is recorded only by you, at every level");
  // all_of is true for an empty list, so a non-changing act with no areas passes here too.
  if (!subject.changes && std::ranges::all_of(subject.areas, [](A area) { return area == A::reading; }))
    return acts("it only reads");
  if (record.level == PermissionLevel::every_step && subject.changes) return asks(you_chose(record.level));
  // dont_ask skips the area choices, landing included, but not the spending rules further down.
  if (record.level != PermissionLevel::dont_ask) {
    for (A area : subject.areas) {
      // Spending is left out because it has its own step below, which also weighs the limit.
      const bool counted = area != A::spending && area != A::reading && area != A::permissions &&
                           effective_choice(record, area) == AreaChoice::asks;
      if (area == A::landing || counted) return asks(text::concat("you count ", area_title(area), " as an ask"));
    }
  }
  const bool spending = touches(A::spending);
  if (spending) {
    // At within_budget and dont_ask the person's ask on spending is passed over and the limit
    // alone decides.
    const bool careful =
        record.level == PermissionLevel::every_step || record.level == PermissionLevel::when_it_matters;
    if (careful && effective_choice(record, A::spending) == AreaChoice::asks)
      return asks("you count spending real money as an ask");
    if (auto why = limit_reason(record.monthly_limit, spent))
      return asks(text::concat("it may cost real money, and ", *why));
  }
  switch (record.level) {
    case PermissionLevel::within_budget:
      return acts(spending ? "within your monthly limit" : you_chose(record.level));
    case PermissionLevel::dont_ask:
      return acts(you_chose(record.level));
    case PermissionLevel::when_it_matters:
      if (subject.gate == ActionGate::person_taps) return asks("an agent may only propose this; it is yours to tap");
      // An every_step act gets this far only when it changes nothing.
      [[fallthrough]];
    case PermissionLevel::every_step:
      break;
  }
  return acts(subject.changes ? "you don't count it as an ask" : "it only reads");
}

HandAnswer catalogue_hand(std::string_view action_id) {
  switch (gate_of_action(action_id)) {
    case ActionGate::acts:
      return HandAnswer::go;
    case ActionGate::person_taps:
      return HandAnswer::ask;
    case ActionGate::person_only:
      return HandAnswer::never;
  }
  return HandAnswer::never;
}

HandAnswer permission_hand(const std::filesystem::path& data_folder, const std::optional<std::string>& project,
                           std::string_view action_id) {
  const Permissions record = project ? read_permissions(data_folder, *project) : default_permissions("");
  const ActionGate gate = gate_of_action(action_id);
  PermissionSubject subject{.gate = gate};
  // Without a risk class the areas stay empty and changes stays true, so the act is not taken for
  // a read.
  if (auto area = action_risk_class(action_id)) {
    subject.areas = {*area};
    subject.changes = *area != PermissionArea::reading;
  }
  switch (permission_verdict(record, subject, unknown_spend()).outcome) {
    case VerdictOutcome::acts:
      return HandAnswer::go;
    case VerdictOutcome::asks:
      // The verdict words a person_only act as an ask, but the hand must answer never for it.
      return gate == ActionGate::person_only ? HandAnswer::never : HandAnswer::ask;
    case VerdictOutcome::refused:
      return HandAnswer::never;
  }
  return HandAnswer::never;
}

}  // namespace morvik::ide
