/*
 * Runs the update check in two layers. The script layer parses the words, finds the stamped
 * folder, runs the check and fills in terminal text, exit code and verdict. The operation layer
 * calls it and maps that answer to an envelope, so the exit code must be set before the outcome is
 * chosen. Both layers read the verdict as a loose JSON object, chiefly through its state text.
 */
#include "engine/core/setup/check_updates.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/text/utf8.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/setup/kit_readings.hpp"
#include "engine/core/setup/update_report.hpp"

namespace morvik::engine {
namespace {

constexpr std::int64_t k_day_ms = 86'400'000;

const JsValue* verdict_member(const JsValue& verdict, std::string_view name) {
  return verdict.object() ? verdict.object()->find(name) : nullptr;
}

std::string state_of(const JsValue& verdict) { return js_string_of_optional(verdict_member(verdict, "state")); }

// A member that is missing or is not a string gives nullopt, so the result leaves it unset.
std::optional<std::string> text_member(const JsValue& verdict, std::string_view name) {
  const JsValue* v = verdict_member(verdict, name);
  return v && v->string() ? std::optional(*v->string()) : std::nullopt;
}

}  // namespace

// The state alone is not enough: "forbidden" with both authenticated and rateLimited true is a
// throttle, so it is no refusal and exits 0.
bool is_auth_refusal(const JsValue& verdict) {
  const JsValue* authenticated = verdict_member(verdict, "authenticated");
  const std::string state = state_of(verdict);
  return authenticated && js_truthy(authenticated) && !js_truthy(verdict_member(verdict, "rateLimited")) &&
         (state == "rejected" || state == "forbidden");
}

int update_check_exit_code(const JsValue& verdict) {
  const std::string state = state_of(verdict);
  if (state == "corrupt-version" || state == "configuration-unavailable") return 1;
  return is_auth_refusal(verdict) ? 2 : 0;
}

std::string update_check_usage() {
  return "brain:check:updates \u2014 ask whether a newer Morvik release exists (opt-in, cached, offline-safe)\n"
         "\n"
         "  node tools/brain/brain-check-updates.mjs           check (uses the 24h cache if fresh)\n"
         "  --force                                             ignore the cache and check now\n"
         "  --json                                              machine-readable verdict\n"
         "  --quiet                                             print only when a newer release exists\n"
         "\n"
         "  This is the ONLY thing this command does that reaches the network, and only when you run it.\n"
         "  Exit codes and the full posture: docs/BRAIN-UPGRADE.md.";
}

UpdateCheckAnswer update_check_script(const std::vector<std::string>& words, const std::filesystem::path& repository,
                                      const Environment& environment, std::int64_t now_ms, UpdateTransport& transport,
                                      const std::string& api_base) {
  UpdateCheckAnswer answer{.root = repository};
  const ParsedCommandArgs args = parse_flags(*command_contract("brain:check:updates"), words);
  // Help is tested before refusals, so a request for help wins over bad words beside it. Neither
  // path sets a verdict, which callers use to tell that no check ran.
  if (args.help) {
    answer.out = update_check_usage() + "\n";
    return answer;
  }
  if (args.refused()) {
    for (const std::string& problem : args.problems())
      answer.err += "brain:check:updates \u2014 " + escape_human_text(problem, profiles::prose, 300) + "\n";
    answer.err +=
        "  NOTHING was done and nothing was read \u2014 this is not a pass, and it says nothing about your install.\n";
    answer.exit = 3;
    return answer;
  }
  // The check runs against the folder where the stamp was found, which may differ from the one
  // passed in; without a stamp it stays the given folder.
  answer.root = find_kit_stamp(repository).folder.value_or(repository);
  // With --force the longest accepted cache age is 0 instead of 86,400,000 ms, which is 24 hours.
  const UpdateCheckRequest request{.environment = environment,
                                   .transport = transport,
                                   .now_ms = now_ms,
                                   .longest_cache_age_ms = args.boolean("--force") ? 0 : k_day_ms,
                                   .api_base = api_base};
  JsValue verdict = run_update_check(answer.root, request);
  if (args.boolean("--quiet")) {
    // Under --quiet a refused credential prints nothing and shows only in exit code 2.
    if (!is_auth_refusal(verdict))
      if (const std::string banner = upgrade_banner(verdict, answer.root); !banner.empty()) answer.out = banner + "\n";
  } else {
    answer.out = update_verdict_message(verdict, answer.root) + "\n";
  }
  answer.exit = update_check_exit_code(verdict);
  answer.verdict = std::move(verdict);
  return answer;
}

OperationOutcome check_updates_command(const std::vector<std::string>& words, const std::filesystem::path& repository,
                                       const Environment& environment, std::int64_t now_ms, UpdateTransport& transport,
                                       const std::string& api_base) {
  std::vector<std::string> passed;
  std::ranges::copy_if(words, std::back_inserter(passed), [](const std::string& w) { return w != "--json"; });
  UpdateCheckAnswer answer = update_check_script(passed, repository, environment, now_ms, transport, api_base);
  if (!answer.verdict) {
    // Refusals write to err and help writes to out, so the fallback gives help a summary line too.
    const std::string& text = js_trim(answer.err).empty() ? answer.out : answer.err;
    return could_not_run(EngineErrorKind::InvalidRequest, first_nonblank_line_trimmed(text),
                         std::string(js_trim(answer.out + answer.err)));
  }
  const JsValue& verdict = *answer.verdict;
  const std::string state = state_of(verdict);
  OperationOutcome out;
  // Exit 3 cannot arrive here, since a refusal has no verdict. The exit code is tested before the
  // state, so exit 0 with a state such as a throttled "forbidden" becomes a Note.
  out.outcome = answer.exit == 2                         ? EngineOutcome::Attention
                : answer.exit != 0                       ? EngineOutcome::Blocking
                : state == "current" || state == "ahead" ? EngineOutcome::Clean
                                                         : EngineOutcome::Note;
  // The message is built again because answer.out may be empty or hold only the banner under
  // --quiet.
  out.summary = first_nonblank_line_trimmed(update_verdict_message(verdict, answer.root));
  // These states count as not attempted, and every other state reports attempted as true. A new
  // state that ends before a request is made must be added here.
  constexpr std::string_view unasked[] = {"no-slug", "no-fetch", "invalid-slug", "configuration-unavailable"};
  // Passing false to the JSON parser turns off exceptions, so text it cannot parse gives a
  // discarded value instead of a throw.
  out.result = CheckUpdatesResult{
      .repo_root = text::lossy_utf8(answer.root.string()),
      .state = state,
      .attempted = std::ranges::find(unasked, state) == std::end(unasked),
      .current = text_member(verdict, "current"),
      .latest = text_member(verdict, "latest"),
      .behind = js_truthy(verdict_member(verdict, "behind")),
      .verdict = nlohmann::json::parse(json_stringify(verdict), nullptr, false),
      .text = std::move(answer.out),
  };
  return out;
}

}  // namespace morvik::engine
