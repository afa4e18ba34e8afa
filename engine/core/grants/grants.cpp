/*
 * Answers which standing permissions the decisions ledger holds and whether one of them covers a
 * given choice. The operation reads the ledger, resolves the state of its records, and passes the
 * text of each through the grant parser; records that do not parse as grants are skipped. It then
 * marks which grants are held and which bind, and puts the question, if there is one, to the
 * coverage search. Damage, a failed read and a missing ledger are settled before records are
 * resolved.
 */
#include "engine/core/grants/grants.hpp"

#include <variant>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "engine/core/grants/grant_scope.hpp"
#include "engine/core/inputs/resolve_inputs.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/decisions_report.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view k_lead = "Grant: the person handed this choice to the system";
constexpr std::string_view k_separator = " \u00B7 ";
constexpr std::string_view k_open = "\u201C";
constexpr std::string_view k_close = "\u201D";
constexpr std::string_view k_not_covered = "No held grant covers this class of choice in this scope.";

// Takes off one pair of curly quotes, or gives nothing when either is missing. Each mark is three
// bytes, so the size check keeps the two from overlapping in a short text.
std::optional<std::string> quoted(std::string_view text) {
  if (text.size() < k_open.size() + k_close.size() || !text.starts_with(k_open) || !text.ends_with(k_close))
    return std::nullopt;
  return std::string(text.substr(k_open.size(), text.size() - k_open.size() - k_close.size()));
}

// Split at white space, each word lower-cased.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char32_t c : text::utf8_to_utf32(text)) {
    if (text::is_white_space(c)) {
      // Runs of white space yield no empty words, so "Release  Timing" and "release timing"
      // compare equal.
      if (!word.empty()) out.push_back(text::to_lower(word));
      word.clear();
    } else {
      text::append_utf8(word, c);
    }
  }
  if (!word.empty()) out.push_back(text::to_lower(word));
  return out;
}

bool has_standing(const std::string& standing) {
  const std::string_view s = text::trim_white_space(standing);
  // Standing that opens with an em dash, such as "— not stated —", counts as none.
  return !s.empty() && !s.starts_with("\u2014");
}

}  // namespace

// Strict on purpose of use: an unknown field, a bad scope or a missing quote makes the whole text
// no grant, not a grant with a part left out. Class and scope are required. A repeated field
// replaces the earlier one.
std::optional<GrantText> grant_of_record(std::string_view now_held) {
  std::string_view text = text::trim_white_space(now_held);
  if (!text.starts_with(k_lead)) return std::nullopt;
  text.remove_prefix(k_lead.size());
  if (!text.starts_with(k_separator)) return std::nullopt;
  text.remove_prefix(k_separator.size());
  GrantText grant;
  std::string_view fields = text;
  constexpr std::string_view k_words = " \u00B7 in their words: ";
  // The words are split off before the fields, so a separator inside the quoted words does not cut
  // them.
  if (const std::size_t at = text.find(k_words); at != std::string_view::npos) {
    fields = text.substr(0, at);
    grant.words = quoted(text.substr(at + k_words.size()));
    if (!grant.words) return std::nullopt;
  } else if (text.starts_with("in their words: ")) {
    return std::nullopt;
  }
  std::optional<GrantScope> scope;
  // Stepping past the separator after the last piece puts start beyond the end, which stops the
  // loop.
  for (std::size_t start = 0; start <= fields.size();) {
    std::size_t end = fields.find(k_separator, start);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view piece = fields.substr(start, end - start);
    start = end + k_separator.size();
    if (piece.empty()) continue;
    // The shortest labels, such as "class: ", are 7 bytes long, so a shorter piece can hold no
    // field.
    if (piece.size() < 7) return std::nullopt;
    if (piece.starts_with("class: ")) {
      grant.class_name = std::string(text::trim_white_space(piece.substr(7)));
    } else if (piece.starts_with("scope: ")) {
      scope = parse_grant_scope(piece.substr(7));
      if (!scope) return std::nullopt;
    } else if (piece.starts_with("constraint: ")) {
      grant.constraint = std::string(text::trim_white_space(piece.substr(12)));
    } else if (piece.starts_with("asked: ")) {
      grant.asked = quoted(piece.substr(7));
      if (!grant.asked) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // Also catches a class that was blank after trimming.
  if (grant.class_name.empty() || !scope) return std::nullopt;
  grant.scope = *scope;
  return grant;
}

// Picks the best of the held grants whose class words and project match. A grant without a
// repository covers the whole project; one with a repository needs the question to name the same
// one.
GrantCovering grant_coverage(const std::vector<HeldGrant>& grants, const std::string& class_name,
                             const GrantScope& scope, bool normative) {
  GrantCovering out{.class_name = class_name, .scope = scope, .normative = normative};
  const std::vector<std::string> asked = words_of(class_name);
  const HeldGrant* best = nullptr;
  bool matched_without_binding = false;
  // Scope outweighs binding: an informing grant for the repository ranks 2 and beats a binding one
  // for the project, which ranks 1. A binding repository grant ranks 3.
  auto rank = [&](const HeldGrant& g) { return (g.scope.repository ? 2 : 0) + (g.binds ? 1 : 0); };
  for (const HeldGrant& g : grants) {
    const bool matches = g.held && words_of(g.class_name) == asked && g.scope.project == scope.project &&
                         (!g.scope.repository || (scope.repository && *g.scope.repository == *scope.repository));
    if (!matches) continue;
    if (normative && !g.binds) {
      // Remembered so that the refusal can tell "held but not binding" from "no grant at all".
      matched_without_binding = true;
      continue;
    }
    // On equal rank the earlier grant stays, so the order of the list matters.
    if (!best || rank(g) > rank(*best)) best = &g;
  }
  if (best) {
    out.covered = true;
    out.by = best->id;
    out.binds = best->binds;
    out.words = best->words;
    out.reason = best->binds ? best->id + " binds: it was recorded with the standing of " + best->by + "."
                             : best->id +
                                   " informs: it was recorded without standing, so it settles this choice but "
                                   "authorises no normative work.";
  } else {
    out.reason = matched_without_binding
                     ? "A grant of this class is held, but none binds, and this choice is normative."
                     : std::string(k_not_covered);
  }
  return out;
}

OperationOutcome brain_grants_operation(const fs::path& repository, bool all, const std::string& now,
                                        const std::optional<GrantQuestion>& question) {
  auto root = brain_root_or_refusal(repository);
  if (auto* refused = std::get_if<OperationOutcome>(&root)) return std::move(*refused);
  const std::string ledger_path = std::get<std::string>(root) + "/DECISIONS-LEDGER.md";
  // A record that cannot be read as one (bytes that are not text, emptied, no longer the record's
  // shape) holds no grant anyone may rely on and covers no question: the verdict is status's.
  // The document is read first, to know whether it is there and readable; its text is read only
  // when the checked reading cannot be made, and let go before that reading is made.
  BrainDocument document = read_brain_document(repository / ledger_path);
  std::optional<ledger::CheckedLedger> checked;
  if (auto bytes = morvik::fs::read_file(repository / ledger_path, std::uint64_t{256} << 20)) {
    // The swap frees the first copy's memory but leaves a string in the variant, so the later
    // checks still see a document that is present.
    if (auto* text = std::get_if<std::string>(&document)) std::string().swap(*text);
    checked = ledger::read_checked_ledger(std::move(*bytes), ledger_path);
  }
  // Tested before the read failure, so damage found by the checked reading decides the answer.
  if (const auto* damage = checked && checked->damage ? &*checked->damage : nullptr) {
    OperationOutcome out;
    out.outcome = EngineOutcome::Blocking;
    out.summary = damage->detail;
    out.findings.push_back(
        {damage->kind, FindingSeverity::Blocking, damage->detail, ledger_path, "grants", damage->position});
    out.result = GrantsResult{.ledger = ledger_path};
    return out;
  }
  if (const auto* failure = std::get_if<DocumentFailure>(&document))
    return could_not_run(EngineErrorKind::EngineFailed,
                         "The decisions ledger could not be read: " + failure->sentence + ".");
  OperationOutcome out;
  GrantsResult result;
  std::vector<HeldGrant> grants;
  if (std::holds_alternative<DocumentAbsent>(document)) {
    const std::string sentence = "This repository has no decisions ledger yet, so it holds no grants.";
    // A missing ledger is a note, not an error, and a question is still answered below, against an
    // empty list.
    out.outcome = EngineOutcome::Note;
    out.summary = sentence;
    out.findings.push_back({"no-ledger", FindingSeverity::Note, sentence, std::nullopt, "grants"});
  } else {
    result.ledger = ledger_path;
    const auto records =
        checked ? std::move(checked->fields) : ledger::parse_ledger_fields(std::get<std::string>(document));
    DecisionsResult resolved = ledger_records_in_force(records, ledger_path, now, true);
    // Coverage keeps the earlier of two equal grants, so the order here decides which one is
    // named.
    std::reverse(resolved.decisions.begin(), resolved.decisions.end());  // back to ledger order
    for (const Decision& d : resolved.decisions) {
      auto grant = grant_of_record(d.position);
      if (!grant) continue;
      HeldGrant g{.id = d.id,
                  .id_key = d.id_key,
                  .words = grant->words ? *grant->words : d.position,
                  .class_name = grant->class_name,
                  .scope = grant->scope,
                  .constraint = grant->constraint,
                  .asked = grant->asked,
                  .by = d.by,
                  .standing = d.standing,
                  .at = d.at,
                  .state = d.state};
      // With standing, a grant is held and binds together, and just while in force. Without
      // standing it does not bind, but is held until it is superseded, lapsed or retired.
      if (has_standing(d.standing)) {
        g.held = g.binds = d.state == DecisionState::InForce;
      } else {
        g.held = d.state != DecisionState::Superseded && d.state != DecisionState::Lapsed &&
                 d.state != DecisionState::Retired && d.state != DecisionState::Retirement;
      }
      // Counts grants that are no longer held too, whether or not they are listed in the answer.
      ++result.counts.total;
      if (g.binds) ++result.counts.binding;
      if (g.held && !g.binds) ++result.counts.informing;
      grants.push_back(std::move(g));
    }
    out.outcome = EngineOutcome::Clean;
    out.summary = std::to_string(result.counts.binding + result.counts.informing) + " grant(s) held in " + ledger_path +
                  ": " + std::to_string(result.counts.binding) + " binding, " +
                  std::to_string(result.counts.informing) + " informing.";
  }
  // Must come before the loop below, which moves grants out of the list.
  if (question) {
    result.covering = grant_coverage(grants, question->class_name, question->scope, question->normative);
    // Without a ledger the summary keeps saying so, and the covering alone carries the answer.
    if (result.ledger)
      out.summary = (result.covering->covered ? "Covered. " : "Not covered. ") + result.covering->reason;
  }
  for (HeldGrant& g : grants)
    if (all || g.held) result.grants.push_back(std::move(g));
  out.result = std::move(result);
  return out;
}

}  // namespace morvik::engine
