// The two roads read alike but where the records' rules let them differ. Random JSON for every
// record (each corpus case that reads, mutated: values swapped for other kinds, keys dropped and
// added, objects turned into arrays, words given as objects, tags as numbers, lists lengthened)
// is read from a parsed value and from buffered content. The value road fails only where the
// content road may go further (`{}` beside a word, a number as a tag, an array as a word's fields),
// says "fewer elements in array" exactly where the content road counts the elements, and otherwise
// gives the same record or the same error.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/json/nlohmann.hpp"
#include "ide/loop_host/records_test_support.hpp"

namespace morvik::ide {
namespace {

using nlohmann::ordered_json;
using records_testing::Outcome;
using records_testing::Way;

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  void learn(const ordered_json& j) {
    if (j.is_string()) words_.insert(j.get<std::string>());
    for (auto it = j.begin(); j.is_object() && it != j.end(); ++it) {
      keys_.insert(it.key());
      learn(it.value());
    }
    if (j.is_array())
      for (const auto& e : j) learn(e);
  }

  ordered_json mutate(ordered_json j) {
    int changes = 1 + static_cast<int>(pick(3));
    for (int i = 0; i < changes; ++i) change(node(j));
    return j;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <class C>
  std::string any_of(const C& set) {
    auto it = set.begin();
    std::advance(it, static_cast<long>(pick(set.size())));
    return *it;
  }

  // A node somewhere in the tree, the root as likely as any.
  ordered_json& node(ordered_json& j) {
    ordered_json* at = &j;
    while ((at->is_object() || at->is_array()) && !at->empty() && pick(3) != 0) {
      std::size_t i = pick(at->size());
      at = at->is_array() ? &(*at)[i] : &std::next(at->begin(), static_cast<long>(i)).value();
    }
    return *at;
  }

  ordered_json scalar() {
    switch (pick(10)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return pick(12);
      case 3:
        return -static_cast<int>(pick(3)) - 1;
      case 4:
        return pick(2) ? 2.0 : 1.5;
      case 5:
        return ordered_json::object();
      case 6:
        return ordered_json::array();
      case 7:
        return 4294967296ull;
      default:
        return words_.empty() ? ordered_json("w") : ordered_json(any_of(words_));
    }
  }

  void change(ordered_json& j) {
    switch (pick(8)) {
      case 0:
        j = scalar();
        return;
      case 1:  // a word written as an object
        if (j.is_string())
          j = ordered_json::object({{j.get<std::string>(), pick(2) ? ordered_json() : ordered_json::object()}});
        return;
      case 2:  // a tag given by its position
        if (j.is_string()) j = pick(8);
        return;
      case 3:  // an object given as the array of its values
        if (j.is_object()) {
          ordered_json a = ordered_json::array();
          for (auto& [k, v] : j.items()) a.push_back(v);
          j = a;
        }
        return;
      case 4:
        if (j.is_object() && !j.empty()) j.erase(std::next(j.begin(), static_cast<long>(pick(j.size()))));
        if (j.is_array() && !j.empty()) j.erase(j.end() - 1);
        return;
      case 5:
        if (j.is_object() && !keys_.empty()) j[any_of(keys_)] = scalar();
        if (j.is_array()) j.push_back(scalar());
        return;
      case 6:  // a value moved to stand under another of the record's keys
        if (j.is_object() && !j.empty() && !keys_.empty()) {
          auto it = std::next(j.begin(), static_cast<long>(pick(j.size())));
          j[any_of(keys_)] = it.value();
        }
        return;
      default:  // a unit word's value swapped between null and {}
        if (j.is_null())
          j = ordered_json::object();
        else if (j.is_object() && j.empty())
          j = nullptr;
        return;
    }
  }

  std::mt19937_64 rng_;
  std::set<std::string> words_;
  std::set<std::string> keys_;
};

// Empty when the two outcomes of one input agree as the roads may, else why not.
std::string disagreement(const Outcome& value, const Outcome& content) {
  static const std::regex too_long(R"(invalid length (\d+), expected fewer elements in array)");
  static const std::regex counted(R"(invalid length (\d+), expected \d+ elements? in sequence)");
  static const std::regex number_tag(R"(invalid type: integer `\d+`, expected variant identifier)");
  if (value.ok) return content == value ? "" : "only the value road read it";
  std::smatch m, n;
  if (std::regex_match(value.text, m, too_long)) {
    return !content.ok && std::regex_match(content.text, n, counted) && m[1] == n[1] ? "" : "a long list read apart";
  }
  // What the content road alone takes: `{}` beside a word, a number as a tag, an array as the
  // fields of a word; there it may read on and meet anything.
  if (value.text == "invalid type: map, expected unit" || std::regex_match(value.text, number_tag) ||
      value.text == "invalid type: sequence, expected struct variant") {
    return "";
  }
  return content == value ? "" : "the roads give different results";
}

TEST(RecordRoads, RandomJsonReadsAlikeOnBothRoadsBeyondTheListedDifferences) {
  std::vector<records_testing::Case> seeds;
  Mutator mutator(20240611);
  for (const auto& c : records_testing::load_corpus()) {
    if (c.entry == "loop_call" || c.expected.starts_with("! ")) continue;
    auto j = ordered_json::parse(c.input, nullptr, false);
    if (j.is_discarded()) continue;
    mutator.learn(j);
    seeds.push_back(c);
  }
  ASSERT_GT(seeds.size(), 300u);

  int compared = 0, differed = 0;
  for (const auto& seed : seeds) {
    auto reader = *records_testing::entry_reader(seed.entry);
    const auto original = ordered_json::parse(seed.input);
    for (int round = 0; round < 40; ++round) {
      std::string input = mutator.mutate(original).dump();
      Outcome value = reader(input, Way::value);
      Outcome content = reader(input, Way::content);
      ++compared;
      if (!(value == content)) ++differed;
      std::string why = disagreement(value, content);
      ASSERT_EQ(why, "") << seed.entry << ": " << input << "\n  value:   " << value.text
                         << "\n  content: " << content.text;
    }
  }
  // The mutations do reach the places where the roads part.
  EXPECT_GT(differed, compared / 100);
}

}  // namespace
}  // namespace morvik::ide
