/*
 * Turns one request into one envelope: the outcome comes from the caller or from the operation's
 * service, and is wrapped with the engine block, the repository block and the time taken. The
 * program's digest sits in one record shared by the whole process, so an early start lets the
 * hashing run beside the service and the envelope collects it at the end. That early start is
 * optional, since the first caller to ask for the digest starts the work itself.
 */
#include "engine/core/front/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>

#include "common/text/utf8.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/base/timestamp.hpp"
#include "engine/core/front/native_services.hpp"
#include "engine/core/front/program_digest.hpp"
#include "engine/core/repository/git_head.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/setup/kit_journal.hpp"
#include "platform/process.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

// Hashing the program file is the dearest step of a small request: its digest is remembered across
// runs, and looked up (or computed) once per process, handed to the helpers from the moment it is
// first asked for. A helper started for it is the one the request's later side work finds waiting,
// where a thread of its own would be one more thread started on the request's path.
struct IdentityDigest {
  // Guards the four fields below it once the record is built, so that the work's result is
  // collected by one thread only.
  std::mutex mutex;
  SideWork<std::optional<std::string>> work;
  std::optional<std::string> value;
  // Kept so that each later caller gets the same exception as the first, without asking the work
  // for its result twice.
  std::exception_ptr failure;
  // Needed beside `value`, because an empty `value` is also a finished answer: the program file
  // could not be read.
  bool known = false;
};

IdentityDigest& identity_digest() {
  // The work starts on the first call. The language runs a local static's initializer once even
  // when several threads arrive together, so no lock is needed here.
  static IdentityDigest digest{.work = side_work([]() -> std::optional<std::string> {
                                 auto digest =
                                     remembered_program_digest(platform::running_program_file(),
                                                               program_digest_cache(platform::process_environment()));
                                 // The error text is dropped at this point: callers learn that
                                 // there is no digest, not why.
                                 if (!digest) return std::nullopt;
                                 return "sha256:" + *digest;
                               })};
  return digest;
}

}  // namespace

void begin_native_content_identity() { identity_digest(); }

std::optional<std::string> native_content_identity() {
  IdentityDigest& digest = identity_digest();
  // Held across the wait for the digest, so a second thread blocks here and then finds `known` set
  // instead of collecting the result again.
  const std::lock_guard lock(digest.mutex);
  if (!digest.known) {
    try {
      digest.value = digest.work.get();
    } catch (...) {
      digest.failure = std::current_exception();
    }
    digest.known = true;
  }
  if (digest.failure) std::rethrow_exception(digest.failure);
  return digest.value;
}

EngineInfo native_engine_info(const std::optional<std::string>& identity) {
  return EngineInfo{
      .served = ServedEngine::Native,
      .content_identity = identity,
      .declared_version = kit_identity().version,
      .engine_dir = std::nullopt,
      .location = EngineLocation::Native,
      .bridge = {.name = "morvik", .content_identity = identity},
      .rule_set = "sha256:" + std::string(k_rule_set_digest),
      .profile = CheckProfile::Interactive,
  };
}

EngineInfo refusal_engine_info(const std::optional<std::string>& identity) {
  return EngineInfo{
      .served = ServedEngine::Native,
      .location = EngineLocation::Repository,
      .bridge = {.name = "morvik", .content_identity = identity},
      .profile = CheckProfile::Interactive,
  };
}

std::vector<std::string> init_arguments(const std::vector<std::string>& arguments, const std::string& repository) {
  // The emptiness test must come first, since front() on an empty string is undefined. With
  // "/repo" as the repository, {"--force"} becomes {"--force", "/repo"}, while {"--force",
  // "target"} stays as it is.
  const auto names_target = [](const std::string& a) { return a.empty() || a.front() != '-' || a == "-" || a == "--"; };
  std::vector<std::string> out = arguments;
  if (std::none_of(out.begin(), out.end(), names_target)) out.push_back(repository);
  return out;
}

namespace {

// The cast cuts off rather than rounds: 1.9 ms is reported as 1, and anything under a millisecond
// as 0.
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The error-code form does not throw when the current folder has been removed; the repository path
// then stands in for it.
std::string working_folder(const std::string& repository) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ec ? repository : cwd.string();
}

}  // namespace

Envelope dispatch_operation(const EngineRequest& request, const std::optional<ChoiceQuestion>& choice,
                            const RequestOptions& options, std::optional<OperationOutcome> given) {
  const auto started = std::chrono::steady_clock::now();
  const std::string root = repository_root(request.repository);
  // Only the reported root is made valid UTF-8. Services receive `root` itself, so a path holding
  // other bytes still opens.
  RepositoryInfo repository{.root = text::lossy_utf8(root), .head = read_git_head(root), .dirty = std::nullopt};

  // The context refers to the caller's request, choice and options instead of copying them, so a
  // service must not keep it beyond its call.
  ServiceContext context{
      .request = request, .choice = choice, .options = options, .root = root, .now = now_iso_timestamp()};
  OperationOutcome outcome;
  // What a writer killed mid-write left beside a file goes first, whatever the request.
  if (std::error_code ec; !given && fs::is_directory(root, ec)) sweep_kit_leftovers(root);
  // Tested before the folder is looked at, so an outcome the caller already has is reported
  // unchanged even when the repository does not exist.
  if (given) {
    outcome = std::move(*given);
  } else if (request.operation == EngineOperation::BrainInit) {
    // Planting a brain is the one operation that may create the folder it is about.
    context.init_arguments = init_arguments(request.arguments, request.repository);
    context.working_folder = working_folder(request.repository);
    const NativeService service = native_service(request.operation);
    outcome = service ? service(context) : no_native_implementation(request.operation);
  } else {
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as no folder and is answered as
    // not found, without an exception.
    if (!fs::is_directory(root, ec)) {
      outcome = could_not_run(EngineErrorKind::RepositoryNotFound,
                              "No repository at " + text::lossy_utf8(request.repository) + ".");
    } else if (const NativeService service = native_service(request.operation)) {
      outcome = service(context);
    } else {
      outcome = no_native_implementation(request.operation);
    }
  }

  return new_envelope(request.operation, outcome.outcome, std::move(outcome.summary),
                      native_engine_info(native_content_identity()), std::move(repository), std::move(outcome.result),
                      std::move(outcome.findings), std::move(outcome.error),
                      whole_milliseconds(std::chrono::steady_clock::now() - started));
}

}  // namespace morvik::engine
