#include "engine/core/setup/kit_journal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "common/fs/read_file.hpp"
#include "engine/core/js/js_value.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "engine/core/surfaces/surface_table.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "engine/core/writes/write_seam.hpp"

namespace morvik::engine {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view k_schema = "morvik.kit-operation-journal";
constexpr std::uint64_t k_journal_limit = 64 * 1024;

// The folder `relative` ("/"-separated) below the repository, each step opened without following a
// link; made where missing when `make` says so, each new folder's name flushed into its parent.
std::optional<HeldFolder> open_beneath(const stdfs::path& repository, std::string_view relative, MakeMissing make) {
  auto root = HeldFolder::open(repository);
  if (!root) return std::nullopt;
  auto folder = root->below(relative, make);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

std::string plain_command(std::string_view operation) {
  return operation == "init" ? "brain init ." : "brain adopt --apply";
}

std::string text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view k_digits = "0123456789";

// The writer's process id of a temporary file the engine's writers name, or none for any other name:
// ".{name}.morvik-{pid}-{mark}.tmp" (or ".tmp-restore"), and "{name}.tmp-{pid}-{hex}" with the hex
// of `unique_temp_name` (so that a person's own "budget.tmp-20241231-01" is none of them).
std::optional<std::string> writer_of_leftover(std::string_view name) {
  const auto pid_and_mark = [](std::string_view rest, std::string_view mark_chars,
                               std::size_t mark_size = 0) -> std::optional<std::string> {
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash > 10 || !all_of(rest.substr(0, dash), k_digits) ||
        !all_of(rest.substr(dash + 1), mark_chars) || (mark_size != 0 && rest.size() - dash - 1 != mark_size))
      return std::nullopt;
    return std::string(rest.substr(0, dash));
  };
  if (name.starts_with('.')) {
    for (std::string_view end : {std::string_view(".tmp"), std::string_view(".tmp-restore")}) {
      if (!name.ends_with(end)) continue;
      const std::string_view body = name.substr(0, name.size() - end.size());
      const std::size_t mark = body.rfind(".morvik-");
      if (mark == std::string_view::npos || mark < 2) continue;
      if (auto pid = pid_and_mark(body.substr(mark + 8), "0123456789abcdefghijklmnopqrstuvwxyz")) return pid;
    }
  }
  // A journal that replaces what stood at its name is written first as "{journal}.{pid}-{count}.part".
  for (std::string_view journal : {std::string_view(".init-journal."), std::string_view(".adopt-journal.")})
    if (name.starts_with(journal) && name.ends_with(".part"))
      return pid_and_mark(name.substr(journal.size(), name.size() - journal.size() - 5), k_digits);
  const std::size_t tmp = name.rfind(".tmp-");
  if (tmp != std::string_view::npos && tmp > 0)
    return pid_and_mark(name.substr(tmp + 5), "0123456789abcdef", k_unique_temp_name_size);
  return std::nullopt;
}

// Every byte of `bytes` written to `fd`, or false with errno set.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return errno = EIO, false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Why the journal of `operation` cannot be written, as the person reads it: what stands in the way,
// and what to do about it.
std::string journal_refusal(std::string_view operation, std::string_view why, std::string_view remedy) {
  return "Morvik could not write this run's journal, tools/brain/" + kit_journal_name(operation) + " (" +
         std::string(why) + "). A brain " + std::string(operation) +
         " keeps it there from before its first change to after its last, so that one stopped midway is known as "
         "unfinished; nothing was written. " +
         std::string(remedy) + ", and re-run.";
}

std::string journal_folder(std::string_view operation) {
  return journal_refusal(operation, "a folder stands at that name", "Move that folder out of the way");
}

// The system's name of `error` ("EACCES", "EFBIG", …), the usual ones worded as every refusal
// words them; "unknown" only for a number the system has no name for.
std::string error_name(int error) {
  const std::string_view usual = io_error_code(std::error_code(error, std::generic_category()));
  if (usual != "unknown") return std::string(usual);
  const char* name = ::strerrorname_np(error);
  return name != nullptr ? name : "unknown";
}

std::string journal_error(std::string_view operation, int error) {
  return journal_refusal(operation, error_name(error), "Make sure this account can write to tools/brain");
}

// A journal is written first at the first free one of this many temporary names beside it.
constexpr int k_temporary_names = 64;

std::string temporary_journal_name(std::string_view operation, int count) {
  return "." + std::string(operation) + "-journal." + std::to_string(::getpid()) + "-" + std::to_string(count) +
         ".part";
}

std::string journal_temporaries_taken(std::string_view operation) {
  return journal_refusal(operation,
                         "something stands at each name it is first written to, tools/brain/" +
                             temporary_journal_name(operation, 1) + " to -" + std::to_string(k_temporary_names) +
                             ".part",
                         "Move what stands there out of the way");
}

// A file of its own created at `name` in `kit`, never through a link; -1 with errno set when
// something stands there.
int create_journal_file(const HeldFolder& kit, const std::string& name) {
  auto fd = kit.create(name, 0666);
  if (!fd) {
    errno = fd.error().value();
    return -1;
  }
  return fd->release();
}

// Writes `bytes` into the new file `fd`, flushes and closes it; 0, or the write's error.
int write_flushed(int fd, std::string_view bytes) {
  const int error = write_all(fd, bytes) ? 0 : errno;
  mutation_point("fsync");
  (void)::fsync(fd);
  ::close(fd);
  return error;
}

void remove_quietly(const HeldFolder& kit, const std::string& name) {
  mutation_point("unlink");
  (void)kit.remove(name);
}

// The journal written in place at `name`, where nothing stood: the run is known as unfinished from
// the moment the name stands, and a kill leaves nothing else behind (a journal cut short still names
// the run, with its plain command). 0, EEXIST when something came to stand there meanwhile, or the
// error that stopped it, the name then removed again.
int write_new_journal(const HeldFolder& kit, const std::string& name, std::string_view bytes) {
  const int fd = create_journal_file(kit, name);
  if (fd < 0) return errno;
  if (const int error = write_flushed(fd, bytes); error != 0) {
    remove_quietly(kit, name);
    return error;
  }
  mutation_point("fsync");
  kit.flush();
  return 0;
}

// The journal written whole beside `name` and renamed over whatever stands there (an earlier run's
// journal, a second name of another file, a link, a pipe), so that it is replaced and never written
// through, and the name stands at every instant: a kill before the rename leaves it as it was and a
// temporary file the next request's sweep removes. The temporary name is the first free one: a file
// at one was left by a dead writer that had this process's number (no live one but this names a
// file so) and is removed, and what cannot be removed (a folder) is stepped over. 0, EEXIST when
// every temporary name is taken, or the error that stopped it, the temporary file then removed.
int replace_journal(const HeldFolder& kit, std::string_view operation, const std::string& name,
                    std::string_view bytes) {
  std::string temp;
  int fd = -1;
  for (int count = 1; fd < 0 && count <= k_temporary_names; ++count) {
    temp = temporary_journal_name(operation, count);
    fd = create_journal_file(kit, temp);
    if (fd < 0 && errno == EEXIST) {
      remove_quietly(kit, temp);
      fd = create_journal_file(kit, temp);
    }
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = write_flushed(fd, bytes);
  if (error == 0) {
    mutation_point("rename");
    const std::error_code renamed = kit.rename(temp, name, Retry::no);
    if (!renamed) {
      mutation_point("fsync");
      kit.flush();
      return 0;
    }
    error = renamed.value();
  }
  remove_quietly(kit, temp);
  return error;
}

}  // namespace

std::string kit_journal_name(std::string_view operation) { return "." + std::string(operation) + "-journal.json"; }

std::expected<KitJournal, std::string> begin_kit_operation(const stdfs::path& repository, const KitOperationRun& run) {
  auto root = HeldFolder::open(repository);
  std::optional<HeldFolder> kit;
  if (root)
    if (auto below = root->below("tools/brain", MakeMissing::yes)) kit.emplace(std::move(*below));
  const std::string name = kit_journal_name(run.operation);
  if (!kit)
    return std::unexpected(journal_refusal(run.operation,
                                           "tools/brain cannot be made or opened as a folder of this repository",
                                           "Make tools/brain a folder of this repository, not a link or a file, that "
                                           "this account can write to"));
  const nlohmann::json journal = {{"schema", k_schema},
                                  {"operation", run.operation},
                                  {"command", run.command},
                                  {"startedAt", run.started_at},
                                  {"pid", ::getpid()}};
  const std::string bytes = journal.dump(2) + "\n";
  mutation_point("write");
  // Decided again when something comes to stand at the name between the look and the write.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    int error = 0;
    if (::fstatat(kit->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return std::unexpected(journal_error(run.operation, errno));
      error = write_new_journal(*kit, name, bytes);
      if (error == EEXIST) continue;
    } else if (S_ISDIR(st.st_mode)) {
      return std::unexpected(journal_folder(run.operation));
    } else {
      error = replace_journal(*kit, run.operation, name, bytes);
      if (error == EEXIST) return std::unexpected(journal_temporaries_taken(run.operation));
    }
    if (error == 0) return KitJournal{std::move(*root), std::move(*kit), run.operation};
    return std::unexpected(error == EISDIR ? journal_folder(run.operation) : journal_error(run.operation, error));
  }
  return std::unexpected(journal_error(run.operation, EEXIST));
}

std::optional<std::string> end_kit_operation(const KitJournal& journal) {
  const std::string_view operation = journal.operation;
  // A journal left where the run wrote it names the run as unfinished, so the run must say so too.
  const auto stays = [&](std::string_view why) {
    return "Morvik could not remove this run's journal, tools/brain/" + kit_journal_name(operation) + " (" +
           std::string(why) + "), so this " + std::string(operation) +
           " is still known as unfinished. What it wrote stands; run `" + plain_command(operation) +
           "` again to finish it.";
  };
  if (!journal.kit.still_at(journal.repository, "tools/brain"))
    return stays("tools/brain is no longer the folder it was written in");
  mutation_point("unlink");
  if (const std::error_code error = journal.kit.remove(kit_journal_name(operation)))
    return error.value() == ENOENT ? std::nullopt : std::optional(stays(error_name(error.value())));
  mutation_point("fsync");
  journal.kit.flush();
  return std::nullopt;
}

std::vector<KitOperationRun> unfinished_kit_operations(const stdfs::path& repository) {
  std::vector<KitOperationRun> out;
  const std::optional<HeldFolder> kit = open_beneath(repository, "tools/brain", MakeMissing::no);
  if (!kit) return out;
  for (std::string_view operation : {"init", "adopt"}) {
    const std::string name = kit_journal_name(operation);
    struct stat st {};
    // No run leaves a folder at its journal's name, and none can clear one: it names no run.
    if (::fstatat(kit->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    KitOperationRun run{.operation = std::string(operation), .command = plain_command(operation)};
    if (S_ISREG(st.st_mode)) {
      const int fd = ::openat(kit->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      std::string text;
      if (fd >= 0) {
        char buffer[4096];
        for (ssize_t n; text.size() < k_journal_limit && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
          text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
      }
      const nlohmann::json journal = nlohmann::json::parse(text, nullptr, false);
      if (journal.is_object() && text_member(journal, "schema") == k_schema &&
          text_member(journal, "operation") == operation) {
        const std::string command = text_member(journal, "command");
        const std::string prefix = "brain " + std::string(operation);
        // Only words a run of it can have: the finding shows them as they are.
        if ((command == prefix || command.starts_with(prefix + " ")) && command.size() <= 400 &&
            all_of(command, "abcdefghijklmnopqrstuvwxyz0123456789 ,.-"))
          run.command = command;
        const std::string started = text_member(journal, "startedAt");
        if (started.size() <= 40 && all_of(started, "0123456789-:.TZ+")) run.started_at = started;
      }
    }
    out.push_back(std::move(run));
  }
  return out;
}

std::string unfinished_kit_operation_detail(const KitOperationRun& run) {
  return "A brain " + run.operation + (run.started_at.empty() ? std::string() : " begun at " + run.started_at) +
         " was interrupted before it finished. Run `" + run.command + "` again to finish it.";
}

std::string unfinished_kit_operation_clause(std::string_view operation) {
  return operation == "init"
             ? "A brain init was interrupted and has not been finished, so this brain is not fully installed."
             : "A brain adopt was interrupted and has not been finished, so not every agent tool here may read this "
               "brain.";
}

std::string unfinished_kit_operation_block(std::string_view operation) {
  return "interrupted-" + std::string(operation);
}

void sweep_kit_leftovers(const stdfs::path& repository) {
  std::set<std::string, std::less<>> folders{"", "tools", "tools/brain"};
  const auto add_folder_of = [&](std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      folders.emplace(path.substr(0, slash));
  };
  for (const KitFile& file : kit_files()) add_folder_of(file.path);
  for (const SurfaceRow& row : SURFACES) add_folder_of(row.path);
  for (const std::string& folder : folders) {
    if (const std::optional<HeldFolder> open = open_beneath(repository, folder, MakeMissing::no))
      sweep_abandoned_files_named(*open, [](std::string_view name) { return writer_of_leftover(name).value_or(""); });
  }
}

}  // namespace morvik::engine
