#pragma once
// The fixed table of the interface's commands: one slot for each name of the list
// (ide/command/command_names.inc), each filled with the function that answers and where it runs.
//
// Every name is in the table from the start; its slot answers "This part of Morvik is not built
// yet." until the feature that owns it fills it. A feature fills its slots in one registration
// function of its own over the registry interface (ide/command/registry.hpp), called once from
// `register_all_commands` (commands.cpp).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ide/command/registry.hpp"

namespace morvik::ide {

// Every name of the list, in its order (grouped by the part of the program that owns them).
std::span<const std::string_view> command_names();

class CommandTable final : public CommandRegistry {
 public:
  struct Slot {
    std::string_view name;
    Work work;  // as the feature registered it; a slot not filled yet answers as a task
    CommandHandler handler;
    bool built() const { return static_cast<bool>(handler); }
  };

  CommandTable();

  // Fills the slot of `name`. A name outside the table is a bug: throws std::logic_error.
  void set(std::string_view name, CommandHandler handler, Work work) override;

  // The slot whose name equals `name` byte for byte, or nullptr. Costs no allocation: only the
  // names of the same length are compared.
  const Slot* find(std::string_view name) const;

 private:
  Slot* find_mutable(std::string_view name);
  std::array<Slot, k_command_count> slots_;        // sorted by (length, bytes)
  std::array<std::uint16_t, 40> first_of_length_;  // slots_[first_of_length_[n] .. [n+1]) have length n
};

// Fills every built command's slot: one line per feature folder.
void register_all_commands(CommandTable& table);

}  // namespace morvik::ide
