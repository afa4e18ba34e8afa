/*
 * Connects each operation to the subsystem that answers it. The small adapters share one
 * signature, and each takes from the context just what its subsystem needs, so dispatch can call
 * any of them through a plain function pointer. The lookup gives null for an operation without an
 * adapter, and dispatch then answers with the could-not-run outcome built at the end.
 */
#include "engine/core/front/native_services.hpp"

#include <unistd.h>

#include "engine/core/adopt/brain_adopt.hpp"
#include "engine/core/base/timestamp.hpp"
#include "engine/core/capture/capture_cli.hpp"
#include "engine/core/checks/brain_check.hpp"
#include "engine/core/front/dispatch.hpp"
#include "engine/core/grants/grants.hpp"
#include "engine/core/inputs/resolve_inputs.hpp"
#include "engine/core/ledger/decisions_report.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "engine/core/setup/check_updates.hpp"
#include "engine/core/status/brain_status.hpp"
#include "engine/core/writes/intent_write.hpp"
#include "engine/node-bridge/engine_identity.hpp"

namespace morvik::engine {
namespace {

OperationOutcome answer_engine_identity(const ServiceContext& context) { return engine_identity(context.root); }

OperationOutcome answer_capture(const ServiceContext& context) {
  return capture_operation(context.root, context.request.arguments, context.now, LockTiming{});
}

OperationOutcome answer_status(const ServiceContext& context) { return run_brain_status(context.root, context.now); }

// The digest is handed over as a function, not a value, so it is waited for only if and when the
// check calls it.
OperationOutcome answer_check(const ServiceContext& context) {
  // The program's digest the envelope names, remembered across runs, rather than a hash of the
  // whole file again.
  return check_brain_operation(context.root, context.now, &native_content_identity);
}

OperationOutcome answer_questions(const ServiceContext& context) {
  return read_open_questions(context.root, context.request.all);
}

OperationOutcome answer_plan(const ServiceContext& context) {
  return resolve_plan_input(context.root, context.now, context.options.project);
}

OperationOutcome answer_intent(const ServiceContext& context) { return brain_intent_report(context.root); }

OperationOutcome answer_decisions(const ServiceContext& context) {
  return brain_decisions_report(context.root, context.request.all, context.now);
}

// Without a choice the question stays empty, which is passed on as no question rather than as one
// with blank fields.
OperationOutcome answer_grants(const ServiceContext& context) {
  std::optional<GrantQuestion> question;
  if (context.choice)
    question = GrantQuestion{context.choice->class_name, context.choice->scope, context.choice->normative};
  return brain_grants_operation(context.root, context.request.all, context.now, question);
}

// An option left out reaches the writer as an empty string, so there it looks the same as one
// given empty.
OperationOutcome answer_describe(const ServiceContext& context) {
  const RequestOptions& o = context.options;
  return write_project_description(context.root, o.name.value_or(""), o.what.value_or(""), o.why.value_or(""),
                                   o.replace, context.now);
}

// A missing source becomes an empty string, while the title is passed on just as the options hold
// it.
OperationOutcome answer_file_source(const ServiceContext& context) {
  return file_intent_source(context.root, context.options.source.value_or(""), context.options.title, context.now);
}

// Relies on dispatch having filled `init_arguments` and `working_folder`, which it does for
// BrainInit alone. The root is not passed, as the target folder may not exist yet.
OperationOutcome answer_init(const ServiceContext& context) {
  return tooling_refresh_operation(context.init_arguments, context.working_folder, context.now,
                                   context.options.dry_run);
}

// The check is handed the environment as the process has it and the transport this build carries:
// the system's own curl, asking the code host the build names.
OperationOutcome answer_check_updates(const ServiceContext& context) {
  Environment environment;
  // `environ` ends with a null entry and can itself be null once the environment has been cleared,
  // hence both tests.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c". An entry without
    // "=" is skipped.
    if (const std::size_t eq = text.find('='); eq != std::string_view::npos)
      environment.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  // Lives on this stack frame, so it is valid only until the command returns.
  CurlTransport transport(system_curl_path(), std::string(update_api_base()));
  return check_updates_command(context.request.arguments, context.root, environment, iso_timestamp_millis(context.now),
                               transport);
}

OperationOutcome answer_adopt(const ServiceContext& context) {
  return brain_adopt_operation(context.request.arguments, context.root, context.now);
}

}  // namespace

// Callers must test the result before calling it, as null is an ordinary answer here.
NativeService native_service(EngineOperation operation) {
  switch (operation) {
    case EngineOperation::EngineIdentity:
      return &answer_engine_identity;
    case EngineOperation::BrainCapture:
      return &answer_capture;
    case EngineOperation::BrainStatus:
      return &answer_status;
    case EngineOperation::BrainOpenQuestions:
      return &answer_questions;
    case EngineOperation::BrainPlanState:
      return &answer_plan;
    case EngineOperation::BrainIntent:
      return &answer_intent;
    case EngineOperation::BrainDecisions:
      return &answer_decisions;
    case EngineOperation::BrainGrants:
      return &answer_grants;
    case EngineOperation::BrainDescribeProject:
      return &answer_describe;
    case EngineOperation::BrainFileSource:
      return &answer_file_source;
    case EngineOperation::CheckBrain:
      return &answer_check;
    case EngineOperation::BrainInit:
      return &answer_init;
    case EngineOperation::BrainCheckUpdates:
      return &answer_check_updates;
    case EngineOperation::BrainAdopt:
      return &answer_adopt;
    // Because of this default, a newly added operation compiles without a case and is answered as
    // unsupported until its adapter is listed above.
    default:
      return nullptr;
  }
}

// An ordinary outcome, not an exception, so the caller still gets a full envelope, with the
// operation's name opening the message.
OperationOutcome no_native_implementation(EngineOperation operation) {
  return could_not_run(
      EngineErrorKind::UnsupportedOperation,
      std::string(operation_name(operation)) + " has no native implementation yet; ask the oracle engine.");
}

}  // namespace morvik::engine
