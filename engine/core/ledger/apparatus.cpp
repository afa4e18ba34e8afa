#include "engine/core/ledger/apparatus.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_placeholder(TextView position) { return starts_with(to_lower(position), U"(replace me)"); }

// "D-" and `digits` without their leading zeros ("0" when nothing else is left), made in one piece.
Text canonical_of_digits(TextView digits) {
  const std::size_t first = digits.find_first_not_of(U'0');
  const TextView kept = first == TextView::npos ? TextView(U"0") : digits.substr(first);
  Text out;
  out.reserve(2 + kept.size());
  out += U"D-";
  out += kept;
  return out;
}

// A date of exactly ten characters, shaped YYYY-MM-DD (the ranges are not tested).
bool is_plain_date(TextView t) {
  if (t.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7 ? t[i] != U'-' : !is_ascii_digit(t[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Text> canonical_decision_id(TextView text) {
  // Most ids are already "D-" and ASCII digits, their own comparison key: skip the fold for them.
  if (text.size() >= 3 && text[0] == U'D' && text[1] == U'-' &&
      std::all_of(text.begin() + 2, text.end(), is_ascii_digit))
    return canonical_of_digits(text.substr(2));
  const Text key = ledger_compare_key(text);
  if (key.size() < 3 || !starts_with(key, U"D-")) return std::nullopt;
  const TextView digits = TextView(key).substr(2);
  if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
  return canonical_of_digits(digits);
}

Text identity_key(TextView text) {
  auto canonical = canonical_decision_id(text);
  return canonical ? std::move(*canonical) : Text(text);
}

TextView meaningful_field_text(TextView text) {
  const TextView trimmed = trim_js(text);
  if (trimmed.empty() || is_separator(trimmed.front())) return {};
  if (std::none_of(trimmed.begin(), trimmed.end(), [](char32_t c) { return is_letter(c) || is_number(c); })) return {};
  return trimmed;
}

bool is_structurally_governed(const RecordFields& r) {
  return !r.status.empty() && r.warrant == U"decided" && !meaningful_field_text(r.by).empty() &&
         !meaningful_field_text(r.standing).empty();
}

std::unordered_set<Text> ambiguous_ids(const std::vector<RecordFields>& records) {
  std::map<Text, std::vector<const RecordFields*>> groups;
  for (const RecordFields& r : records) {
    if (auto canonical = canonical_decision_id(r.id)) groups[*canonical].push_back(&r);
  }
  std::unordered_set<Text> out;
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    for (const RecordFields* r : members) out.insert(r->id);
  }
  return out;
}

bool orders_retirement(const RecordFields& r, const std::unordered_set<Text>& ambiguous) {
  return (r.status == U"locked" || r.status == U"retirement") && r.warrant == U"decided" &&
         !meaningful_field_text(r.by).empty() && !meaningful_field_text(r.standing).empty() &&
         !ambiguous.contains(r.id);
}

bool has_lapsed(TextView until, TextView now) {
  const TextView end = trim_js(until);
  const TextView at = trim_js(now);
  if (end.empty() || at.empty()) return false;
  const Text effective = is_plain_date(end) ? Text(end) + U"T23:59:59.999Z" : Text(end);
  const auto end_ms = parse_instant(effective);
  const auto now_ms = parse_instant(at);
  if (end_ms && now_ms) return *end_ms < *now_ms;
  return at > TextView(effective);
}

std::vector<const RecordFields*> records_with_identity(const std::vector<RecordFields>& records, TextView key) {
  std::vector<const RecordFields*> out;
  for (const RecordFields& r : records) {
    if (identity_key(r.id) == key) out.push_back(&r);
  }
  return out;
}

namespace {

std::unordered_set<std::optional<Text>> superseded_given(const std::vector<RecordFields>& records,
                                                         const std::unordered_set<Text>& ambiguous) {
  std::unordered_set<std::optional<Text>> out;
  for (const RecordFields& r : records) {
    if (!orders_retirement(r, ambiguous)) continue;
    const std::optional<Text> own = canonical_decision_id(r.id);
    for (const Text& entry : r.supersedes) {
      std::optional<Text> identity = canonical_decision_id(entry);
      if (identity == own) continue;  // a record cannot retire itself
      out.insert(std::move(identity));
    }
  }
  return out;
}

std::unordered_set<Text> cycles_given(const std::vector<RecordFields>& records,
                                      const std::unordered_set<Text>& ambiguous) {
  // Each identity is given a number once; the search then walks numbers, not texts.
  constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  std::unordered_map<Text, std::size_t> number;
  std::vector<std::vector<std::size_t>> edges;
  const auto number_of = [&](Text key) {
    const auto [it, inserted] = number.try_emplace(std::move(key), edges.size());
    if (inserted) edges.emplace_back();
    return it->second;
  };
  std::vector<std::size_t> order;
  std::vector<bool> has_edges;  // the identity is a retiring record's own
  for (const RecordFields& r : records) {
    if (!orders_retirement(r, ambiguous)) continue;
    Text key = identity_key(r.id);
    const std::size_t from = number_of(key);
    if (has_edges.size() < edges.size()) has_edges.resize(edges.size(), false);
    if (!has_edges[from]) {
      has_edges[from] = true;
      order.push_back(from);
    }
    for (const Text& entry : r.supersedes) {
      Text target = identity_key(entry);
      if (target != key) {
        const std::size_t to = number_of(std::move(target));
        edges[from].push_back(to);
      }
    }
  }
  const std::size_t count = edges.size();
  enum class Mark : std::uint8_t { none, visiting, done };
  std::vector<Mark> marks(count, Mark::none);
  std::vector<bool> in_cycle(count, false);
  // A closed cycle adds the path from the last occurrence of its target to the top. Each key is on
  // the path at most once, so its place is kept beside it; `below[i]` leads from a place already in
  // the cycle set to the next place beneath that may not be, so no place is walked twice however
  // many cycles close over it.
  std::vector<std::size_t> place(count, k_none);
  std::vector<std::size_t> below;
  const auto uncovered = [&](std::size_t i) {
    std::size_t root = i;
    while (root != k_none && below[root] != root) root = below[root];
    while (i != root) std::exchange(i, std::exchange(below[i], root));
    return root;
  };
  for (const std::size_t start : order) {
    if (marks[start] != Mark::none) continue;
    std::vector<std::pair<std::size_t, std::size_t>> work{{start, 0}};
    std::vector<std::size_t> path{start};
    place[start] = 0;
    below = {0};
    marks[start] = Mark::visiting;
    while (!work.empty()) {
      auto& [key, next] = work.back();
      const std::vector<std::size_t>& targets = edges[key];
      if (next < targets.size()) {
        const std::size_t target = targets[next++];
        if (marks[target] == Mark::none) {
          marks[target] = Mark::visiting;
          place[target] = path.size();
          below.push_back(path.size());
          path.push_back(target);
          work.emplace_back(target, 0);
        } else if (marks[target] == Mark::visiting) {
          const std::size_t from = place[target];
          for (std::size_t i = uncovered(path.size() - 1); i != k_none && i >= from; i = uncovered(i)) {
            in_cycle[path[i]] = true;
            below[i] = i == 0 ? k_none : i - 1;
          }
        }
      } else {
        marks[key] = Mark::done;
        place[key] = k_none;
        below.pop_back();
        path.pop_back();
        work.pop_back();
      }
    }
  }
  std::unordered_set<Text> out;
  for (const RecordFields& r : records) {
    const auto found = number.find(identity_key(r.id));
    if (found != number.end() && in_cycle[found->second]) out.insert(r.id);
  }
  return out;
}

}  // namespace

std::unordered_set<std::optional<Text>> superseded_ids(const std::vector<RecordFields>& records) {
  return superseded_given(records, ambiguous_ids(records));
}

std::unordered_set<Text> supersession_cycles(const std::vector<RecordFields>& records) {
  return cycles_given(records, ambiguous_ids(records));
}

namespace {

std::vector<const RecordFields*> binding_given(const std::vector<RecordFields>& records, TextView now,
                                               const std::unordered_set<Text>& ambiguous,
                                               const std::unordered_set<Text>& cycles,
                                               const std::unordered_set<std::optional<Text>>& superseded) {
  std::vector<const RecordFields*> out;
  for (const RecordFields& r : records) {
    if (r.status != U"locked" || !is_structurally_governed(r)) continue;
    if (ambiguous.contains(r.id) || cycles.contains(r.id)) continue;
    if (superseded.contains(canonical_decision_id(r.id))) continue;
    if (is_placeholder(r.position) || r.until_kind == EndDateKind::ambiguous) continue;
    if (has_lapsed(r.until, now)) continue;
    out.push_back(&r);
  }
  return out;
}

}  // namespace

SupersessionFacts supersession_facts(const std::vector<RecordFields>& records, TextView now) {
  SupersessionFacts facts;
  facts.ambiguous = ambiguous_ids(records);
  facts.cycles = cycles_given(records, facts.ambiguous);
  facts.superseded = superseded_given(records, facts.ambiguous);
  facts.binding = binding_given(records, now, facts.ambiguous, facts.cycles, facts.superseded);
  return facts;
}

std::vector<const RecordFields*> lapsed_records(const std::vector<RecordFields>& records, TextView now) {
  return lapsed_among(records, supersession_facts(records, now), now);
}

std::vector<const RecordFields*> lapsed_among(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                              TextView now) {
  const auto& superseded = facts.superseded;
  std::vector<const RecordFields*> out;
  for (const RecordFields& r : records) {
    if (r.status == U"locked" && is_structurally_governed(r) && !superseded.contains(canonical_decision_id(r.id)) &&
        has_lapsed(r.until, now))
      out.push_back(&r);
  }
  return out;
}

std::vector<const RecordFields*> binding_set(const std::vector<RecordFields>& records, TextView now) {
  const auto ambiguous = ambiguous_ids(records);
  return binding_given(records, now, ambiguous, cycles_given(records, ambiguous), superseded_given(records, ambiguous));
}

std::unordered_set<Text> contested_among(const std::vector<const RecordFields*>& binding) {
  std::map<Text, std::vector<Text>> successors;
  for (const RecordFields* r : binding) {
    std::set<Text> keys;
    for (const Text& entry : r->supersedes) keys.insert(identity_key(entry));
    for (const Text& key : keys) successors[key].push_back(r->id);
  }
  std::unordered_set<Text> out;
  for (const auto& [key, ids] : successors) {
    if (ids.size() >= 2) out.insert(ids.begin(), ids.end());
  }
  return out;
}

std::unordered_set<Text> contested_ids(const std::vector<RecordFields>& records, TextView now) {
  return contested_among(binding_set(records, now));
}

std::vector<const RecordFields*> active_commitments(const std::vector<RecordFields>& records, TextView now) {
  return active_among(binding_set(records, now));
}

std::vector<const RecordFields*> active_among(std::vector<const RecordFields*> binding) {
  auto out = std::move(binding);
  const auto contested = contested_among(out);
  std::erase_if(out, [&](const RecordFields* r) { return contested.contains(r->id); });
  return out;
}

}  // namespace morvik::engine::ledger
