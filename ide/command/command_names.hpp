#pragma once
// The names of the interface's commands, kept in one list (command_names.inc). Everything else that
// names a command is checked against it when it is built: the program's command table has one slot
// for each name of the list, a feature registers only a name of the list (`CommandName` below), and
// the page names only commands of the list (`ui/src/commands.ts`, checked against a type made from
// the list when the interface is built).

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace morvik::ide {

inline constexpr std::string_view k_command_names[] = {
#include "ide/command/command_names.inc"
};

inline constexpr std::size_t k_command_count = std::size(k_command_names);

constexpr bool is_command_name(std::string_view name) {
  return std::ranges::find(k_command_names, name) != std::end(k_command_names);
}

// A command's name as a feature registers it: only a name of the list compiles, so a misspelt or
// forgotten name stops the build at the registration (add the name to command_names.inc).
class CommandName {
 public:
  consteval CommandName(const char* name) : name_(name) {
    if (!is_command_name(name_)) throw "not a command name: add it to ide/command/command_names.inc";
  }
  constexpr std::string_view view() const { return name_; }

 private:
  std::string_view name_;
};

}  // namespace morvik::ide
