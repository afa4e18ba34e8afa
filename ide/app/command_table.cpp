/*
 * Sorts the command names by length and then by bytes when a table is built, and records where the
 * names of each length start. A look-up then compares only names as long as the one asked for.
 * Filling a slot goes through the same look-up, so a name outside the list throws.
 */
#include "ide/app/command_table.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace morvik::ide {
namespace {

constexpr std::size_t k_shortest =
    std::ranges::min(k_command_names, {}, [](std::string_view n) { return n.size(); }).size();
constexpr std::size_t k_longest =
    std::ranges::max(k_command_names, {}, [](std::string_view n) { return n.size(); }).size();

}  // namespace

std::span<const std::string_view> command_names() { return k_command_names; }

CommandTable::CommandTable() {
  // A look-up reads the entry for the name's length and the one after it. With a longest name of
  // 28 bytes that is index 29, which needs 30 entries.
  static_assert(std::tuple_size_v<decltype(first_of_length_)> >= k_longest + 2,
                "the look-up reads the start of the names one longer than the longest");
  std::array<std::string_view, k_command_count> sorted;
  std::ranges::copy(k_command_names, sorted.begin());
  std::ranges::sort(sorted, [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (std::size_t i = 0; i < sorted.size(); ++i) slots_[i] = Slot{sorted[i], Work::task, {}};
  std::size_t at = 0;
  // Names of 4, 4 and 6 bytes give 0 up to length 4, 2 for lengths 5 and 6, and 3 from 7 on, so
  // length 5 is an empty range.
  for (std::size_t length = 0; length < first_of_length_.size(); ++length) {
    while (at < slots_.size() && slots_[at].name.size() < length) ++at;
    first_of_length_[length] = static_cast<std::uint16_t>(at);
  }
}

const CommandTable::Slot* CommandTable::find(std::string_view name) const {
  if (name.size() < k_shortest || name.size() > k_longest) return nullptr;
  const auto begin = first_of_length_[name.size()];
  const auto end = first_of_length_[name.size() + 1];
  for (auto i = begin; i < end; ++i)
    if (std::memcmp(slots_[i].name.data(), name.data(), name.size()) == 0) return &slots_[i];
  return nullptr;
}

CommandTable::Slot* CommandTable::find_mutable(std::string_view name) {
  auto* slot = const_cast<Slot*>(std::as_const(*this).find(name));
  if (!slot) throw std::logic_error("no command named " + std::string(name) + " in the table");
  return slot;
}

void CommandTable::set(std::string_view name, CommandHandler handler, Work work) {
  Slot* slot = find_mutable(name);
  slot->handler = std::move(handler);
  slot->work = work;
}

}  // namespace morvik::ide
