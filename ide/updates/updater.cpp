/*
 * Finds a newer release, checks its package and swaps it in for the running program's files. A
 * check asks the endpoint and stores the offered release in `UpdatesState::kept`; an install takes
 * it out again, so each install needs a check before it. The package is held in memory until its
 * length, signature and signed version have passed, and only then is anything written to the
 * program folder. Replaced files wait in `.update-old`, from which a failed swap or restart is
 * undone, until `forget_replaced_program_files` removes them.
 */
#include "ide/updates/updater.hpp"

#include <system_error>
#include <vector>

#include "common/crypto/minisign.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/config.hpp"
#include "ide/diagnostics/diagnostics_upload.hpp"
#include "ide/net/https.hpp"
#include "ide/state/events.hpp"
#include "ide/whats_new/release_records.hpp"
#include "platform/child_runner.hpp"
#include "platform/process.hpp"

#ifndef MORVIK_UPDATE_KEY
// Used unless the build defines its own `MORVIK_UPDATE_KEY`. Packages must be signed with the
// private half of this key, so changing it makes the program refuse releases signed with the
// former one.
#define MORVIK_UPDATE_KEY "RWTx62frosSFirmPkVPAmTlxuX+znwuM1A8und6vnRXCZcTflyKiFFIJ"
#endif

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// What the endpoint is told about the program asking.
constexpr std::string_view k_target = "linux";
#if defined(__aarch64__)
constexpr std::string_view k_arch = "aarch64";
#else
constexpr std::string_view k_arch = "x86_64";
#endif

// Both folders lie inside the program folder, so entries can be moved by renaming, which does not
// work across filesystems. `put_in_place`, `restore_replaced` and `forget_replaced_program_files`
// must agree on these names.
constexpr std::string_view k_staging = ".update-new";
constexpr std::string_view k_replaced = ".update-old";

// One GET of the check address for this running version.
std::expected<HttpsAnswer, std::string> ask_endpoint(const UpdaterSettings& settings,
                                                     std::string_view running_version) {
  const auto address = with_query(
      settings.check_address,
      {{"current", std::string(running_version)}, {"target", std::string(k_target)}, {"arch", std::string(k_arch)}});
  if (!address) return std::unexpected(std::string("The update address is not a web address."));
  return https_get(*address,
                   {.ca_file = settings.ca_file, .timeout = settings.timeout, .headers = {"accept: application/json"}});
}

std::expected<AvailableUpdate, std::string> read_release(std::string_view body) {
  const auto document = json::parse(body, json::Keys::last_wins);
  // A body that does not parse leaves `root` null, which makes each lookup below come back empty
  // and ends in the same sentence as a missing field.
  const json::Value* root = document ? &document->root() : nullptr;
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* value = root ? root->find(key) : nullptr;
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->string());
  };
  const json::Value* size = root ? root->find("size") : nullptr;
  const auto version = text("version"), url = text("url"), signature = text("signature");
  // The size must be an unsigned JSON integer, so "123456" in quotes is refused. `notes` is not
  // required: missing or not a string, it is just left empty.
  if (!version || !url || !signature || !size || size->kind != json::Kind::unsigned_integer)
    return std::unexpected(std::string("The release description cannot be read."));
  return AvailableUpdate{.version = *version,
                         .notes = text("notes"),
                         .download_address = *url,
                         .signature = *signature,
                         .size = size->unsigned_value};
}

// The version a trusted comment states: its field "version:<v>", fields being parted by tabs or
// spaces; none when it states none.
std::optional<std::string_view> stated_version(std::string_view comment) {
  constexpr std::string_view field = "version:";
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view part = comment.substr(0, end);
    // The first field with a value wins, and a bare "version:" is passed over. For "timestamp:17
    // version:0.3.0" the first part does not match, the second gives "0.3.0".
    if (part.starts_with(field) && part.size() > field.size()) return part.substr(field.size());
    if (end == std::string_view::npos) break;
    // Removes the part and its separator. Two separators in a row give an empty part, which
    // matches nothing and is skipped.
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Holds the package to its signature and to the release the endpoint announced: the version the
// signature's trusted comment states must be the announced one, so that an answer that announces
// one release cannot have another one installed (an older, vulnerable one, say) that the same key
// once signed.
std::expected<void, std::string> check_package_signature(const crypto::MinisignPublicKey& key, std::string_view package,
                                                         const AvailableUpdate& update) {
  const auto verified = crypto::minisign_verify(key, package, update.signature);
  if (!verified) {
    // These errors are recognised by their exact wording. If `minisign_verify` words them
    // differently, the text is passed on unchanged by the last return.
    if (verified.error() == "The signature was made with another key.")
      return std::unexpected(std::string("The signature was created with a different key than the one provided"));
    if (verified.error() == "The signature does not match.")
      return std::unexpected(std::string("The signature verification failed"));
    return std::unexpected(verified.error());
  }
  const auto version = stated_version(*verified);
  if (!version)
    return std::unexpected(
        std::string("The update signature does not specify the version it was signed for, which `requireSignedVersion` "
                    "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."));
  // The comparison is by exact text, so a signature for "v0.3.0" does not fit an announced
  // "0.3.0".
  if (*version != update.version)
    return std::unexpected("The update was signed for version " + std::string(*version) +
                           " but the update endpoint announced version " + update.version +
                           ". The endpoint response may have been tampered with to force installing a different "
                           "release.");
  return {};
}

std::string system_text(const std::error_code& error) { return error.message(); }

// Puts back every replaced file, dropping the new one in its place.
void restore_replaced(const stdfs::path& folder) {
  std::error_code ignored;
  const stdfs::path replaced = folder / k_replaced;
  if (!stdfs::is_directory(replaced, ignored)) return;
  for (const auto& entry : stdfs::directory_iterator(replaced, ignored)) {
    const stdfs::path target = folder / entry.path().filename();
    // The new entry has to go first, since a rename cannot replace a folder that has contents.
    stdfs::remove_all(target, ignored);
    stdfs::rename(entry.path(), target, ignored);
  }
  stdfs::remove_all(replaced, ignored);
}

// Unpacks the checked package beside the program's files, then moves each of its top-level entries
// in place of the program's own, the replaced ones into `.update-old`. Any failure puts everything
// back.
std::expected<void, std::string> put_in_place(const std::string& package, const stdfs::path& folder) {
  std::error_code error;
  const stdfs::path staging = folder / k_staging;
  const stdfs::path replaced = folder / k_replaced;
  // Leftovers of an interrupted install are cleared first. `create_directories` and
  // `create_directory` return false for a folder that already exists, which the next check would
  // take for a failure.
  stdfs::remove_all(staging, error);
  stdfs::remove_all(replaced, error);
  if (!stdfs::create_directories(staging / "files", error) || !stdfs::create_directory(replaced, error))
    return std::unexpected("the program's folder cannot be written: " + system_text(error));
  // Removes the staging folder on every return below, including the successful one. `.update-old`
  // is left out on purpose, because the undo needs it.
  struct Cleanup {
    stdfs::path path;
    ~Cleanup() {
      std::error_code ignored;
      stdfs::remove_all(path, ignored);
    }
  } cleanup{staging};
  if (!morvik::fs::write_file_atomic(staging / "package.tar.gz", package))
    return std::unexpected(std::string("the package cannot be written beside the program"));
  platform::Command tar;
  tar.program = "tar";
  // `--no-same-owner` gives the unpacked files to the user running the program, even when that is
  // root, instead of the owner recorded in the archive.
  tar.args = {"-xzf", (staging / "package.tar.gz").string(), "-C", (staging / "files").string(), "--no-same-owner"};
  const auto unpacked = platform::spawn_child_captured(tar, std::chrono::minutes(2));
  if (!unpacked) return std::unexpected("the package could not be unpacked: tar " + unpacked.error());
  // tar ran but reported failure, so its own error output is the reason; the line above covers a
  // run that gave no result.
  if (unpacked->status != 0) return std::unexpected("the package could not be unpacked: " + unpacked->stderr_bytes);

  // The paths are gathered before anything moves, because the loop below renames the entries out
  // of the folder being listed.
  std::vector<stdfs::path> entries;
  for (const auto& entry : stdfs::directory_iterator(staging / "files", error)) entries.push_back(entry.path());
  if (error || entries.empty()) return std::unexpected(std::string("the package holds no files"));
  for (const auto& entry : entries) {
    const stdfs::path target = folder / entry.filename();
    // `symlink_status` looks at the link itself, so a link whose target is gone still counts as
    // present and is moved aside. A top-level folder moves as a whole: with `lib` in the package,
    // the old `lib` goes to `.update-old/lib` and none of its files are merged into the new one.
    // Entries the package does not name stay where they are.
    if (stdfs::exists(stdfs::symlink_status(target, error))) stdfs::rename(target, replaced / entry.filename(), error);
    if (!error) stdfs::rename(entry, target, error);
    if (error) {
      const std::string reason = "the program's files could not be replaced: " + system_text(error);
      std::error_code ignored;
      stdfs::remove_all(target, ignored);
      restore_replaced(folder);
      return std::unexpected(reason);
    }
  }
  // `.update-old` stays behind on success, so that `install_kept_update` can still go back if the
  // restart fails.
  return {};
}

// Starts the program anew from its replaced files, with the arguments it was started with.
std::expected<void, std::string> start_again(const stdfs::path& folder) {
  const auto self = platform::current_executable();
  if (!self) return std::unexpected("the program cannot find itself: " + system_text(self.error()));
  // An empty argument list gets the program's file name, since a program expects its own name as
  // the first argument.
  std::vector<std::string> args = platform::own_arguments();
  if (args.empty()) args.push_back(self->filename().string());
  // Only the file name of the running executable is used, joined to `folder`: the running file may
  // itself have been moved to `.update-old`, and the new one has its old place. A successful
  // replacement does not return, so reaching the next line means it failed.
  const std::error_code failed = platform::replace_process(folder / self->filename(), args);
  return std::unexpected("the new program could not be started: " + system_text(failed));
}

}  // namespace

// The folder is left empty when the executable cannot be found. `forget_replaced_program_files`
// tests for that.
UpdaterSettings built_updater_settings() {
  const auto self = platform::current_executable();
  return {std::string(built_update_check_address()),  MORVIK_UPDATE_KEY, std::nullopt, std::chrono::seconds(20),
          self ? self->parent_path() : stdfs::path(), start_again};
}

const json::Record<CheckAnswer>& json_codec(json::Tag<CheckAnswer>) {
  static const auto codec = json::Record<CheckAnswer>("CheckAnswer")
                                .field("kind", &CheckAnswer::kind)
                                .field("version", &CheckAnswer::version, json::optional | json::omit_empty)
                                .field("notes", &CheckAnswer::notes, json::optional | json::omit_empty)
                                .field("status", &CheckAnswer::status, json::optional | json::omit_empty)
                                .field("detail", &CheckAnswer::detail, json::optional | json::omit_empty);
  return codec;
}

std::expected<std::optional<AvailableUpdate>, std::string> find_update(const UpdaterSettings& settings,
                                                                       std::string_view running_version) {
  const auto answer = ask_endpoint(settings, running_version);
  if (!answer) return std::unexpected(answer.error());
  // 204 has no body to read, so it is answered before the status check that would make it an
  // error.
  if (answer->status == 204) return std::nullopt;
  if (answer->status != 200)
    return std::unexpected("The update endpoint answered with status " + std::to_string(answer->status) + ".");
  auto update = read_release(answer->body);
  if (!update) return std::unexpected(update.error());
  // An equal version counts as nothing new, so an endpoint that describes the running release
  // instead of answering 204 offers no update.
  if (version_key(update->version) <= version_key(running_version)) return std::nullopt;
  return std::move(*update);
}

// Asks up to twice. The first answer separates no connection, 204 and other statuses, which
// `find_update` would turn into plain sentences; its body is not used. A 503 here becomes
// "notReady" with 503, while the same status on the second request becomes "unreachable" with a
// sentence.
CheckAnswer check_for_update(UpdatesState& state, std::string_view running_version) {
  const UpdaterSettings& settings = state.updater;
  // The first question only tells whether the endpoint has anything to say.
  const auto first = ask_endpoint(settings, running_version);
  if (!first) return {"unreachable", {}, {}, {}, first.error()};
  if (first->status == 204) return {"newest", {}, {}, {}, {}};
  if (first->status != 200) return {"notReady", {}, {}, first->status, {}};
  auto found = find_update(settings, running_version);
  if (!found) return {"unreachable", {}, {}, {}, found.error()};
  if (!*found) return {"newest", {}, {}, {}, {}};
  // The answer copies the version and notes before the release is moved into the kept slot, which
  // would leave nothing dependable to copy.
  CheckAnswer answer{"available", (*found)->version, (*found)->notes.value_or(""), {}, {}};
  // The lock is taken after both requests, so a slow endpoint does not hold up others who need the
  // kept update.
  auto kept = state.kept.lock();
  if (!kept) return {"unreachable", {}, {}, {}, "The kept update cannot be reached."};
  **kept = std::move(**found);
  return answer;
}

std::expected<void, std::string> install_update(const AvailableUpdate& update, const UpdaterSettings& settings,
                                                const UpdateProgress& progress) {
  // The key is read before the download, so an unusable one fails without fetching the package.
  const auto key = crypto::read_minisign_public_key(settings.update_key);
  if (!key) return std::unexpected(key.error());
  std::uint64_t done = 0;
  HttpsOptions options{.ca_file = settings.ca_file, .timeout = settings.timeout, .stalls_only = true};
  for (const auto& [name, value] : update.headers) options.headers.push_back(name + ": " + value);
  const auto download =
      https_get(update.download_address, options, [&](std::size_t piece, std::optional<std::uint64_t> total) {
        // The callback receives a running sum: pieces of 1000 and 500 bytes report 1000, then
        // 1500. An empty `progress` is allowed.
        done += piece;
        if (progress) progress(done, total);
      });
  if (!download) return std::unexpected(download.error());
  if (download->status != 200)
    return std::unexpected("Download request failed with status: " + std::to_string(download->status));
  // The whole length must match exactly, which catches a cut-off download with a clearer reason
  // than a failed signature would give.
  if (download->body.size() != update.size)
    return std::unexpected("the package is " + std::to_string(download->body.size()) + " bytes, not the " +
                           std::to_string(update.size) + " its release names");
  // This must stay before `put_in_place`, which unpacks whatever it is given without checks of its
  // own.
  if (auto checked = check_package_signature(*key, download->body, update); !checked)
    return std::unexpected(checked.error());
  return put_in_place(download->body, settings.program_folder);
}

std::expected<void, std::string> install_kept_update(UpdatesState& state, const UpdateProgress& progress) {
  std::optional<AvailableUpdate> update;
  {
    auto kept = state.kept.lock();
    if (!kept) return std::unexpected(std::string("The kept update cannot be reached."));
    // Taking the update out under the lock lets only one of two overlapping installs have it; the
    // other is told to check first. The block ends here so that the lock is not held during the
    // download.
    update = std::exchange(**kept, std::nullopt);
  }
  if (!update) return std::unexpected(std::string("Check for updates first."));
  auto installed = install_update(*update, state.updater, progress);
  // With no `restart` function set, the install ends successfully with the new files in place and
  // the old process still running.
  if (installed && state.updater.restart) {
    installed = state.updater.restart(state.updater.program_folder);
    // `install_update` undoes its own failed swap, but by now it has succeeded, so a failed
    // restart has to bring the replaced files back here.
    if (!installed) restore_replaced(state.updater.program_folder);
  }
  if (!installed) return std::unexpected("The update could not be installed: " + installed.error());
  return {};
}

void forget_replaced_program_files(const stdfs::path& program_folder) {
  std::error_code ignored;
  // With an empty folder the path would be just `.update-old`, relative to the working directory,
  // and could delete a folder that has nothing to do with the program.
  if (!program_folder.empty()) stdfs::remove_all(program_folder / k_replaced, ignored);
}

// Registers both commands as blocking work, since each waits for the network inside its handler.
void register_updater_commands(CommandRegistry& commands) {
  commands.add("updates_check",
               [](CommandContext& ctx) -> std::expected<CheckAnswer, std::string> {
                 auto state = ctx.state<UpdatesState>();
                 if (!state) return std::unexpected(std::string(k_not_built_yet));
                 return check_for_update(*state, context::k_version);
               },
               {.work = Work::blocking, .stopped = "checking for updates"});
  commands.add("updates_install",
               [](CommandContext& ctx) -> std::expected<void, std::string> {
                 auto state = ctx.state<UpdatesState>();
                 if (!state) return std::unexpected(std::string(k_not_built_yet));
                 // Capturing `ctx` by reference is enough, because the install calls this back
                 // only while the handler is still running.
                 return install_kept_update(*state, [&ctx](std::uint64_t done, std::optional<std::uint64_t> total) {
                   // `total` is present from the start as null and filled in when the length is
                   // known, so listeners find the same two keys in each event.
                   nlohmann::ordered_json payload{{"done", done}, {"total", nullptr}};
                   if (total) payload["total"] = *total;
                   (void)ctx.events().emit("update-progress", payload);
                 });
               },
               {.work = Work::blocking, .stopped = "installing the update"});
}

}  // namespace morvik::ide
