#include "engine/core/ledger/apparatus.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/core/base/shared_work.hpp"
#include "engine/core/ledger/end_date.hpp"
#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_placeholder(std::string_view position) {
  // ASCII lowers to ASCII and no other character lowers to one of the marker's: a marker written in
  // ASCII is compared byte for byte, anything else through the full mapping.
  constexpr std::string_view marker = "(replace me)";
  // Only "(" lowers to "(".
  if (position.empty() || position.front() != '(') return false;
  const std::string_view head = position.substr(0, marker.size());
  if (!is_ascii(head)) return starts_with(to_lower(to_text(position)), U"(replace me)");
  return head.size() == marker.size() && lower_utf8(head) == marker;
}

bool is_ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The JavaScript white space of ASCII.
bool is_ascii_js_space(char c) { return c == '\t' || c == '\n' || c == 0x0B || c == 0x0C || c == '\r' || c == ' '; }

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
template <typename View>
bool is_plain_date(View t) {
  if (t.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    const auto c = static_cast<char32_t>(t[i]);
    if (i == 4 || i == 7 ? c != U'-' : !is_ascii_digit(c)) return false;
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

std::optional<std::string> canonical_decision_id(std::string_view text) {
  // "D-" and ASCII digits, as nearly every id and Supersedes entry is written, is read as it stands:
  // one pass over the digits, and the id made in place.
  if (text.size() >= 3 && text[0] == 'D' && text[1] == '-' && is_ascii_digits(text.substr(2))) {
    std::size_t first = 2;  // past the leading zeros, keeping the last digit
    while (first + 1 < text.size() && text[first] == '0') ++first;
    const std::string_view kept = text.substr(first);
    std::optional<std::string> out(std::in_place);
    out->resize_and_overwrite(2 + kept.size(), [&](char* p, std::size_t size) {
      p[0] = 'D';
      p[1] = '-';
      std::copy(kept.begin(), kept.end(), p + 2);
      return size;
    });
    return out;
  }
  auto canonical = canonical_decision_id(to_text(text));
  if (!canonical) return std::nullopt;
  return to_utf8(*canonical);
}

Text identity_key(TextView text) {
  auto canonical = canonical_decision_id(text);
  return canonical ? std::move(*canonical) : Text(text);
}

std::string identity_key(std::string_view text) {
  auto canonical = canonical_decision_id(text);
  return canonical ? std::move(*canonical) : std::string(text);
}

TextView meaningful_field_text(TextView text) {
  const TextView trimmed = trim_js(text);
  if (trimmed.empty() || is_separator(trimmed.front())) return {};
  if (std::none_of(trimmed.begin(), trimmed.end(), [](char32_t c) { return is_letter(c) || is_number(c); })) return {};
  return trimmed;
}

bool is_placeholder_position(std::string_view position) { return is_placeholder(position); }

bool states_something(std::string_view text) {
  if (!is_ascii(text)) return !meaningful_field_text(to_text(text)).empty();
  while (!text.empty() && is_ascii_js_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_js_space(text.back())) text.remove_suffix(1);
  // "-" and ":" are the separators ASCII holds; its letters and numbers are the letters and digits.
  if (text.empty() || text.front() == '-' || text.front() == ':') return false;
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool is_structurally_governed(const RecordFields& r) {
  return !r.status.empty() && r.warrant == "decided" && states_something(r.by) && states_something(r.standing);
}

IdentityNumbers::IdentityNumbers(std::size_t expected) : bound_(std::max<std::size_t>(1024, 4 * expected)) {}

std::optional<std::size_t> IdentityNumbers::small(std::string_view key) const {
  const std::size_t size = key.size();
  if (size < 3 || size > 9 || key[0] != 'D' || key[1] != '-' || (key[2] == '0' && size != 3)) return std::nullopt;
  std::size_t n = 0;
  for (std::size_t i = 2; i < size; ++i) {
    const unsigned digit = static_cast<unsigned char>(key[i]) - unsigned{'0'};
    if (digit > 9) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n >= bound_) return std::nullopt;
  return n;
}

std::pair<std::size_t, bool> IdentityNumbers::number(std::string_view key) {
  if (const auto n = small(key)) {
    // Ids mostly come in rising order: the table at least doubles when it grows, up to the bound.
    if (*n >= by_number_.size()) by_number_.resize(std::min(bound_, std::max(*n + 1, 2 * by_number_.size())), 0);
    std::uint32_t& slot = by_number_[*n];
    if (slot != 0) return {slot - 1, false};
    slot = static_cast<std::uint32_t>(count_ + 1);
    return {count_++, true};
  }
  const auto [it, fresh] = others_.try_emplace(key, count_);
  if (fresh) ++count_;
  return {it->second, fresh};
}

std::optional<std::size_t> IdentityNumbers::find(std::string_view key) const {
  if (const auto n = small(key)) {
    if (*n >= by_number_.size() || by_number_[*n] == 0) return std::nullopt;
    return by_number_[*n] - 1;
  }
  const auto it = others_.find(key);
  if (it == others_.end()) return std::nullopt;
  return it->second;
}

namespace {

std::vector<std::optional<std::string>> canonical_ids(const std::vector<RecordFields>& records) {
  std::vector<std::optional<std::string>> out;
  out.reserve(records.size());
  for (const RecordFields& r : records) out.push_back(canonical_decision_id(r.id));
  return out;
}

// The records grouped by canonical id, groups of two or more only. Most ids are unique: each is
// looked up once in a hash table, and only a repeated one goes into the ordered groups.
std::map<std::string, std::vector<const RecordFields*>> collisions_of(
    const std::vector<RecordFields>& records, const std::vector<std::optional<std::string>>& canonical) {
  std::map<std::string, std::vector<const RecordFields*>> groups;
  IdentityNumbers numbers(records.size());
  std::vector<std::size_t> first;  // by identity number, the place of its first record
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!canonical[i]) continue;
    const auto [number, fresh] = numbers.number(*canonical[i]);
    if (fresh) {
      first.push_back(i);
      continue;
    }
    std::vector<const RecordFields*>& group = groups[*canonical[i]];
    if (group.empty()) group.push_back(&records[first[number]]);
    group.push_back(&records[i]);
  }
  return groups;
}

std::unordered_set<std::string> ambiguous_of(const std::map<std::string, std::vector<const RecordFields*>>& groups) {
  std::unordered_set<std::string> out;
  for (const auto& [key, members] : groups)
    for (const RecordFields* r : members) out.emplace(r->id);
  return out;
}

}  // namespace

std::unordered_set<std::string> ambiguous_ids(const std::vector<RecordFields>& records) {
  return ambiguous_of(collisions_of(records, canonical_ids(records)));
}

bool orders_retirement(const RecordFields& r, const std::unordered_set<std::string>& ambiguous) {
  return (r.status == "locked" || r.status == "retirement") && r.warrant == "decided" && states_something(r.by) &&
         states_something(r.standing) && !ambiguous.contains(r.id.str());
}

namespace {

// `parse_instant` of `now`, which is the same for every record a request judges: the last one read
// on this thread is kept with its answer.
std::optional<std::int64_t> instant_of_now(TextView now) {
  thread_local std::optional<Text> last;
  thread_local std::optional<std::int64_t> instant;
  // Compared as bytes: the characters' own comparison goes one at a time.
  if (!last || last->size() != now.size() ||
      std::memcmp(last->data(), now.data(), now.size() * sizeof(char32_t)) != 0) {
    last.emplace(now);
    instant = parse_instant(now);
  }
  return instant;
}

}  // namespace

bool has_lapsed(TextView until, TextView now) {
  const TextView end = trim_js(until);
  const TextView at = trim_js(now);
  if (end.empty() || at.empty()) return false;
  // A plain date ends at the last millisecond of its day. An end date of the usual length is
  // completed in place on the stack; a longer one is copied.
  constexpr TextView day_end = U"T23:59:59.999Z";
  std::array<char32_t, 64> room;
  Text longer;
  TextView effective = end;
  if (is_plain_date(end)) {
    if (end.size() + day_end.size() <= room.size()) {
      std::copy(end.begin(), end.end(), room.begin());
      std::copy(day_end.begin(), day_end.end(), room.begin() + static_cast<std::ptrdiff_t>(end.size()));
      effective = TextView(room.data(), end.size() + day_end.size());
    } else {
      longer = Text(end) + Text(day_end);
      effective = longer;
    }
  }
  const auto end_ms = parse_instant(effective);
  const auto now_ms = instant_of_now(at);
  if (end_ms && now_ms) return *end_ms < *now_ms;
  return at > effective;
}

bool has_lapsed(std::string_view until, TextView now) {
  if (until.empty() || now.empty()) return false;
  // A plain date in ASCII, as most end dates are, ends at the last millisecond of its day
  // (T23:59:59.999Z): its instant is its midnight's and a day less one millisecond, compared with
  // the request's. A day that does not read, or a "now" that does not, is judged as below.
  if (until.size() == 10 && std::all_of(until.begin(), until.end(), [](char c) { return c >= '-' && c <= '9'; })) {
    const TextView at = trim_js(now);
    if (is_plain_date(until) && !at.empty()) {
      const auto midnight = parse_instant(until);
      const auto now_ms = instant_of_now(at);
      if (midnight && now_ms) return *midnight + 86'399'999 < *now_ms;
    }
  }
  // An ASCII end date reads as its bytes, each one character: a short one is widened on the stack.
  std::array<char32_t, 64> room;
  if (until.size() <= room.size() &&
      std::all_of(until.begin(), until.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::transform(until.begin(), until.end(), room.begin(),
                   [](char c) { return static_cast<char32_t>(static_cast<unsigned char>(c)); });
    return has_lapsed(TextView(room.data(), until.size()), now);
  }
  return has_lapsed(to_text(until), now);
}

std::vector<const RecordFields*> records_with_identity(const std::vector<RecordFields>& records, std::string_view key) {
  std::vector<const RecordFields*> out;
  for (const RecordFields& r : records) {
    if (identity_key(r.id) == key) out.push_back(&r);
  }
  return out;
}

namespace {

// The governance, ambiguity and retiring power of each record; its cycle and supersession are
// filled in once those are known.
std::vector<RecordStanding> standings_of(const std::vector<RecordFields>& records,
                                         const std::unordered_set<std::string>& ambiguous) {
  std::vector<RecordStanding> out(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordFields& r = records[i];
    RecordStanding& s = out[i];
    s.governed = is_structurally_governed(r);
    s.ambiguous = !ambiguous.empty() && ambiguous.contains(r.id.str());
    // orders_retirement: a governed record has a status and the warrant "decided".
    s.retires = (r.status == "locked" || r.status == "retirement") && s.governed && !s.ambiguous;
  }
  return out;
}

std::unordered_set<std::optional<std::string>> superseded_given(
    const std::vector<RecordFields>& records, const std::vector<RecordStanding>& standing,
    const std::vector<std::optional<std::string>>& canonical) {
  std::unordered_set<std::optional<std::string>> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordFields& r = records[i];
    if (!standing[i].retires) continue;
    const std::optional<std::string>& own = canonical[i];
    for (const std::string& entry : r.supersedes) {
      std::optional<std::string> identity = canonical_decision_id(entry);
      if (identity == own) continue;  // a record cannot retire itself
      out.insert(std::move(identity));
    }
  }
  return out;
}

// Marks `cyclic` in the standing of each record caught in a cycle.
std::unordered_set<std::string> cycles_given(const std::vector<RecordFields>& records,
                                             std::vector<RecordStanding>& standing,
                                             const std::vector<std::optional<std::string>>& canonical) {
  const auto key_of = [&](std::size_t i) -> std::string_view {
    return canonical[i] ? std::string_view(*canonical[i]) : records[i].id.view();
  };
  // Each identity is given a number once; the search then walks numbers, not texts. The keys are
  // views of the records' ids and Supersedes entries, or of the canonical ids kept in `made`.
  constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  IdentityNumbers number(records.size());
  std::deque<std::string> made;
  std::vector<std::vector<std::size_t>> edges;
  const auto number_of = [&](std::string_view key) {
    const auto [n, fresh] = number.number(key);
    if (fresh) edges.emplace_back();
    return n;
  };
  std::vector<std::size_t> order;
  std::vector<bool> has_edges;  // the identity is a retiring record's own
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordFields& r = records[i];
    // An identity that retires nothing leads nowhere, so it closes no cycle and opens no search that
    // could: it is numbered only when another names it.
    if (!standing[i].retires || r.supersedes.empty()) continue;
    const std::string_view key = key_of(i);
    const std::size_t from = number_of(key);
    if (has_edges.size() < edges.size()) has_edges.resize(std::max(edges.size(), 2 * has_edges.size()), false);
    if (!has_edges[from]) {
      has_edges[from] = true;
      order.push_back(from);
    }
    for (const std::string& entry : r.supersedes) {
      // identity_key(entry), kept only when it is new.
      std::optional<std::string> canonical_entry = canonical_decision_id(std::string_view(entry));
      std::string_view target = canonical_entry ? std::string_view(*canonical_entry) : std::string_view(entry);
      if (target == key) continue;
      if (canonical_entry && !number.find(target)) target = made.emplace_back(std::move(*canonical_entry));
      const std::size_t to = number_of(target);
      edges[from].push_back(to);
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
  std::vector<std::pair<std::size_t, std::size_t>> work;
  std::vector<std::size_t> path;
  for (const std::size_t start : order) {
    if (marks[start] != Mark::none) continue;
    if (edges[start].empty()) {  // retires nothing: on no cycle
      marks[start] = Mark::done;
      continue;
    }
    work.clear();
    work.emplace_back(start, 0);
    path.clear();
    path.push_back(start);
    place[start] = 0;
    below.clear();
    below.push_back(0);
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
  std::unordered_set<std::string> out;
  if (std::find(in_cycle.begin(), in_cycle.end(), true) == in_cycle.end()) return out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto found = number.find(key_of(i));
    if (!found || !in_cycle[*found]) continue;
    out.emplace(records[i].id);
    standing[i].cyclic = true;
  }
  return out;
}

}  // namespace

std::unordered_set<std::optional<std::string>> superseded_ids(const std::vector<RecordFields>& records) {
  const auto canonical = canonical_ids(records);
  return superseded_given(records, standings_of(records, ambiguous_of(collisions_of(records, canonical))), canonical);
}

std::unordered_set<std::string> supersession_cycles(const std::vector<RecordFields>& records) {
  const auto canonical = canonical_ids(records);
  auto standing = standings_of(records, ambiguous_of(collisions_of(records, canonical)));
  return cycles_given(records, standing, canonical);
}

namespace {

// Whether `r`, standing as `s`, lapsed by `now`: governed, "locked", not superseded, and its end
// date passed.
bool lapses(const RecordFields& r, const RecordStanding& s, TextView now) {
  return r.status == "locked" && s.governed && !s.superseded && has_lapsed(r.until, now);
}

std::vector<const RecordFields*> binding_given(const std::vector<RecordFields>& records,
                                               const std::vector<RecordStanding>& standing) {
  std::vector<const RecordFields*> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const RecordFields& r = records[i];
    const RecordStanding& s = standing[i];
    if (r.status != "locked" || !s.governed) continue;
    if (s.ambiguous || s.cyclic || s.superseded) continue;
    if (is_placeholder(r.position) || r.until_kind == EndDateKind::ambiguous) continue;
    if (s.lapsed) continue;
    out.push_back(&r);
  }
  return out;
}

}  // namespace

SupersessionFacts supersession_facts(const std::vector<RecordFields>& records, TextView now) {
  SupersessionFacts facts;
  facts.canonical = canonical_ids(records);
  facts.collisions = collisions_of(records, facts.canonical);
  facts.ambiguous = ambiguous_of(facts.collisions);
  facts.standing = standings_of(records, facts.ambiguous);
  // Which identities are retired reads only whether each record retires, which the search for cycles
  // leaves as it is: in a ledger of some size the two are worked out side by side.
  const auto superseded = [&] { return superseded_given(records, facts.standing, facts.canonical); };
  SideWork<std::unordered_set<std::optional<std::string>>> beside;
  if (records.size() >= 1024) beside = side_work(superseded);
  facts.cycles = cycles_given(records, facts.standing, facts.canonical);
  facts.superseded = beside.valid() ? beside.get() : superseded();
  if (!facts.superseded.empty())
    for (std::size_t i = 0; i < records.size(); ++i)
      facts.standing[i].superseded = facts.superseded.contains(facts.canonical[i]);
  // Whether each record's end date has passed is asked once, for what is in force and what lapsed.
  facts.now = Text(now);
  for (std::size_t i = 0; i < records.size(); ++i)
    facts.standing[i].lapsed = lapses(records[i], facts.standing[i], now);
  facts.binding = binding_given(records, facts.standing);
  return facts;
}

std::vector<const RecordFields*> lapsed_records(const std::vector<RecordFields>& records, TextView now) {
  return lapsed_among(records, supersession_facts(records, now), now);
}

std::vector<const RecordFields*> lapsed_among(const std::vector<RecordFields>& records, const SupersessionFacts& facts,
                                              TextView now) {
  std::vector<const RecordFields*> out;
  const bool at_facts_now = TextView(facts.now) == now;
  for (const RecordFields& r : records) {
    const RecordStanding& s = facts.standing_of(records, r);
    if (at_facts_now ? s.lapsed : lapses(r, s, now)) out.push_back(&r);
  }
  return out;
}

std::vector<const RecordFields*> binding_set(const std::vector<RecordFields>& records, TextView now) {
  return std::move(supersession_facts(records, now).binding);
}

std::vector<std::pair<std::string, std::vector<const RecordFields*>>> shared_predecessors(
    const std::vector<const RecordFields*>& records) {
  // Most identities are named by one record at most: each is looked up once in a hash table beside
  // the first record naming it, a group is made only when a second one does, and only the groups
  // are sorted.
  struct Named {
    const RecordFields* first;
    std::size_t group;
  };
  constexpr std::size_t k_no_group = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, Named> named;
  std::vector<std::pair<std::string, std::vector<const RecordFields*>>> groups;
  const auto add = [&](std::string key, const RecordFields* r) {
    const auto [it, fresh] = named.try_emplace(std::move(key), Named{r, k_no_group});
    if (fresh) return;
    if (it->second.group == k_no_group) {
      it->second.group = groups.size();
      groups.emplace_back(it->first, std::vector<const RecordFields*>{it->second.first});
    }
    groups[it->second.group].second.push_back(r);
  };
  for (const RecordFields* r : records) {
    if (r->supersedes.size() == 1) {
      add(identity_key(r->supersedes.front()), r);
    } else if (r->supersedes.size() > 1) {
      std::set<std::string> keys;
      for (const std::string& entry : r->supersedes) keys.insert(identity_key(entry));
      for (const std::string& key : keys) add(key, r);
    }
  }
  std::ranges::sort(groups, {}, &std::pair<std::string, std::vector<const RecordFields*>>::first);
  return groups;
}

std::unordered_set<std::string> contested_among(const std::vector<const RecordFields*>& binding) {
  std::unordered_set<std::string> out;
  for (const auto& [key, group] : shared_predecessors(binding)) {
    std::vector<std::string> ids;
    ids.reserve(group.size());
    for (const RecordFields* r : group) ids.emplace_back(r->id);
    out.insert(ids.begin(), ids.end());
  }
  return out;
}

std::unordered_set<std::string> contested_ids(const std::vector<RecordFields>& records, TextView now) {
  return contested_among(binding_set(records, now));
}

std::vector<const RecordFields*> active_commitments(const std::vector<RecordFields>& records, TextView now) {
  return active_among(binding_set(records, now));
}

std::vector<const RecordFields*> active_among(std::vector<const RecordFields*> binding) {
  auto out = std::move(binding);
  const auto contested = contested_among(out);
  std::erase_if(out, [&](const RecordFields* r) { return contested.contains(r->id.str()); });
  return out;
}

}  // namespace morvik::engine::ledger
