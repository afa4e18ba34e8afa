/*
 * Replaces the running process with a new run of its own program file and arguments, so control
 * comes back only on failure.
 */
#include "common/text/os_error.hpp"
#include "ide/shell/shell.hpp"
#include "platform/process.hpp"

namespace morvik::ide::shell {

std::expected<void, std::string> Shell::restart_program() {
  const std::filesystem::path program = platform::running_program_file();
  std::vector<std::string> args = platform::own_arguments();
  // By convention the first argument names the program, so an empty list is given one.
  if (args.empty()) args.push_back(program.string());
  const std::error_code failed = platform::replace_process(program, args);
  return std::unexpected("Morvik could not start again: " + text::os_error_text(failed) + ".");
}

}  // namespace morvik::ide::shell
