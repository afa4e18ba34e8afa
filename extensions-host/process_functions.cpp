/*
 * Takes an extension's request through a fixed row of checks: the grant, the plain form of program
 * and arguments, the granted rules, the repository and the host's services. The first check that
 * fails answers the extension, and no process is asked for. A request that passes them all is run
 * by the desktop program, and its outcome goes both to the extension's log and back as an exit
 * code with two texts.
 */
#include "extensions-host/process_functions.hpp"

#include <algorithm>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "extensions-host/extension_log.hpp"
#include "extensions-host/project_functions.hpp"
#include "extensions-model/spawn_rule.hpp"

namespace morvik::extensions {

using wasm::component::Value;

// The whole name is compared with `..`, so `...` still passes, while a separator or colon is
// refused at any position.
bool is_plain_program(std::string_view program) {
  return !program.empty() && program != ".." && program.find_first_of("/\\:") == std::string_view::npos;
}

bool is_plain_argument(std::string_view argument) {
  std::string a(argument);
  std::replace(a.begin(), a.end(), '\\', '/');
  if (a.empty()) return true;
  if (a[0] == '/' || a[0] == '~') return false;
  if (a.size() > 1 && a[1] == ':') return false;
  // Looks at each piece between `/` and `=`: `--out=../x` gives `--out`, then `..`, and is
  // refused. The `std::min` turns "not found" into the end of the text; without it `npos + 1`
  // would wrap to 0 and the loop would start over for ever.
  for (std::size_t start = 0; start <= a.size();) {
    const std::size_t end = std::min(a.find_first_of("/=", start), a.size());
    if (std::string_view(a).substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The returned function keeps a reference to `state`, which therefore has to outlive it.
wasm::component::HostFunc run_process_function(ProgramState& state) {
  return [&state](std::vector<Value>& args) -> HostAnswer {
    if (!state.grants.process_spawn) return fail_with(not_granted(state, "process:spawn"));
    const auto& request = args.at(0).as_members();
    // Only the program is trimmed. Arguments stay exactly as given, so ` status` does not match a
    // rule for `status`.
    const std::string program(text::trim_white_space(request.at(0).as_text()));
    std::vector<std::string> arguments;
    for (const auto& a : request.at(1).as_members()) arguments.push_back(a.as_text());
    const std::string& repository = request.at(2).as_text();
    std::string line = program;
    for (const auto& a : arguments) line += " " + a;
    // The plain forms are required besides the rule, so even a rule ending in `**` does not let
    // `--out=../x` through.
    const bool allowed = is_plain_program(program) &&
                         std::all_of(arguments.begin(), arguments.end(), is_plain_argument) &&
                         rule_matches_path(state.grants.process_spawn->run, program, arguments);
    if (!allowed)
      return fail_with({ErrorCause::outside_scope, state.name + " was not granted to run \"" + line + "\"."});
    auto folder = repository_folder(state.host, repository);
    if (!folder) return fail_with(folder.error());
    auto host = host_services(state);
    if (!host) return fail_with(host.error());
    // The wait for the desktop program does not count against the program's own time.
    const auto asked = state.clock->steady_now();
    auto output = (*host)->services().run_process(
        {state.id, program, arguments, *folder, state.limits.request_time, state.limits.answer_bytes});
    // Moved before the result is looked at, so a run that failed gives its waiting time back too.
    state.call_deadline += state.clock->steady_now() - asked;
    const std::string ran = "ran \"" + line + "\" in " + repository + ": ";
    if (!output) {
      append_extension_log(state.folder, ran + display_host_error(output.error()), *state.clock);
      return fail_with(output.error());
    }
    append_extension_log(state.folder, ran + "exit " + (output->code ? std::to_string(*output->code) : "none"),
                         *state.clock);
    // Widening to 64 signed bits first keeps the sign: -2 travels as 18446744073709551614, which
    // reads as -2 again when taken as signed.
    const Value code =
        output->code ? Value::some(Value::integer(static_cast<std::uint64_t>(static_cast<std::int64_t>(*output->code))))
                     : Value::none();
    return succeed(
        Value::members({code, Value::text(text::lossy_utf8(output->out)), Value::text(text::lossy_utf8(output->err))}));
  };
}

}  // namespace morvik::extensions
