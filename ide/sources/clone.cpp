/*
 * Clones a git address into a target folder and turns git's failures into sentences for the
 * person. clone_repository reuses a matching clone, refuses a folder with other contents, and
 * otherwise has git write to a temporary sibling that is renamed into place on success. run_clone
 * reads git's error stream as it comes, both for progress lines and for the text from which
 * clone_failure_sentence picks its wording. clone_repository_into_place adds one step: after
 * success it saves the folder that holds such clones in places.json.
 */
#include "ide/sources/clone.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "common/fs/paths.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/write.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/git/git_command.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/project_edits.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace stdfs = std::filesystem;

namespace {

// The match is exact in case, so the caller passes lower-cased text and lower-case words.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// The target already holds a clone of `source`.
bool is_clone_of(const stdfs::path& target, std::string_view source) {
  std::error_code error;
  if (!stdfs::exists(target / ".git", error)) return false;
  auto origin = run_git(target, {"remote", "get-url", "origin"});
  // The keys are compared instead of the raw addresses, so two addresses with one key count as the
  // same repository. Without an origin, the empty text is compared.
  return remote_key(origin.value_or("")) == remote_key(source);
}

bool is_empty_folder(const stdfs::path& target) {
  std::error_code error;
  if (!stdfs::is_directory(target, error)) return false;
  stdfs::directory_iterator it(target, error);
  // A folder that can't be listed counts as not empty, so clone_repository refuses it instead of
  // cloning over it.
  return !error && it == stdfs::directory_iterator();
}

// git with every way of asking the person for a sign-in closed: no terminal prompt, no askpass
// program (an empty GIT_ASKPASS passes over core.askPass and SSH_ASKPASS too), no ssh askpass, no
// credential-manager window, and no controlling terminal for ssh to open.
platform::Command clone_command(std::string_view source, const stdfs::path& target, const AccountEnvChanges& account,
                                bool with_progress) {
  std::vector<std::string> args{"clone"};
  // git shows progress unasked only on a terminal, and its error stream is a pipe here.
  if (with_progress) args.emplace_back("--progress");
  // After -- a source starting with a dash is read as an address, not as an option.
  args.insert(args.end(), {"--", std::string(source), target.string()});
  platform::Command command = git_command(std::move(args));
  command.env_set.insert(command.env_set.end(), {{"GIT_TERMINAL_PROMPT", "0"},
                                                 {"GIT_ASKPASS", ""},
                                                 {"SSH_ASKPASS_REQUIRE", "never"},
                                                 {"GCM_INTERACTIVE", "never"}});
  command.env_set.insert(command.env_set.end(), account.set.begin(), account.set.end());
  command.env_remove = account.unset;
  // A name both set and removed is removed, as the account asks.
  std::erase_if(command.env_set, [&](const auto& entry) {
    return std::find(account.unset.begin(), account.unset.end(), entry.first) != account.unset.end();
  });
  command.in = platform::Stdio::null();
  command.out = platform::Stdio::null();
  command.err = platform::Stdio::pipe();
  command.grouping = platform::Grouping::new_session;
  return command;
}

// Hands every finished "\r"- or "\n"-ended piece of `pending` to `progress`, keeping the rest.
void pass_progress(std::string& pending, const CloneProgress& progress) {
  // With pending "10%\r20%\r3" the pieces 10% and 20% are passed on, and 3 stays until a later
  // read ends its line. An empty piece, as between "\r" and "\n", is skipped.
  std::size_t start = 0;
  for (std::size_t end = pending.find_first_of("\r\n"); end != std::string::npos;
       end = pending.find_first_of("\r\n", start)) {
    const std::string_view line = text::trim_white_space(std::string_view(pending).substr(start, end - start));
    // Only whole lines are cleaned, so a character or an address split over two reads is joined
    // again first.
    if (!line.empty()) progress(without_user_parts(text::lossy_utf8(line)));
    start = end + 1;
  }
  pending.erase(0, start);
}

struct GitRun {
  int status = 0;
  std::string error_output;
};

// `text` with every occurrence of `from` written as `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // isn't replaced again. The searched text must not be empty: it would match everywhere and the
  // loop wouldn't end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::expected<GitRun, std::string> run_clone(platform::Command command, const CloneProgress& progress) {
  auto child = platform::spawn(command);
  if (!child) return std::unexpected("could not run git: " + text::os_error_text(child.error()));
  GitRun run;
  std::string pending;
  std::array<char, 4096> buffer;
  const int fd = child->stderr_pipe().get();
  for (;;) {
    // Reads to the end before waiting for the exit; otherwise git could block on a full pipe and
    // wait would never return. A final piece without a line ending reaches error_output but not
    // progress.
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.error_output.append(buffer.data(), static_cast<std::size_t>(got));
    if (progress) {
      pending.append(buffer.data(), static_cast<std::size_t>(got));
      pass_progress(pending, progress);
    }
  }
  auto status = child->wait();
  if (!status) return std::unexpected("could not run git: " + text::os_error_text(status.error()));
  run.status = *status;
  return run;
}

// The last line of the trimmed output; after git's "\r" progress updates only the final one.
std::string last_line(std::string_view output) {
  std::string_view text = text::trim_white_space(output);
  // For "10%\r50%\rfatal: broken" there is no "\n" to cut at, and the "\r" cut leaves "fatal:
  // broken".
  if (const std::size_t cut = text.find_last_of('\n'); cut != std::string_view::npos) text.remove_prefix(cut + 1);
  if (const std::size_t cut = text.find_last_of('\r'); cut != std::string_view::npos) text.remove_prefix(cut + 1);
  return std::string(text::trim_white_space(text));
}

// The folder that holds clones of this kind: the target's parent, or above the owner's folder.
std::optional<stdfs::path> folder_to_remember(std::string_view source, const stdfs::path& target) {
  // parent_path of "/a/b/" is "/a/b", so a trailing slash would make the clone itself its parent.
  const stdfs::path trimmed(morvik::fs::trim_trailing_separators(target.native()));
  if (!trimmed.has_relative_path()) return std::nullopt;
  const stdfs::path parent = trimmed.parent_path();
  if (parent.empty()) return std::nullopt;
  const std::optional<std::string> owner = owner_of_git_address(source);
  // With owner "team", target /src/Team/tool gives /src, because the parent is the owner's folder
  // when case is ignored; /src/tool gives /src as well.
  if (owner && parent.has_relative_path() &&
      text::ascii_lower(text::lossy_utf8(parent.filename().string())) == text::ascii_lower(*owner)) {
    const stdfs::path above = parent.parent_path();
    if (above.empty()) return std::nullopt;
    return above;
  }
  return parent;
}

// A failure here is not passed to the caller: the clone is already in place and stays a success.
void remember_clone_folder(const stdfs::path& data_folder, const stdfs::path& folder) {
  json::Writer w(json::Layout::pretty);
  w.begin_object();
  w.key("cloneInto");
  w.string(text::path_text(folder));
  w.end_object();
  // A file that cannot be read is moved aside before it is written over, never lost.
  if (auto problem = places_file_problem(data_folder)) {
    auto aside = morvik::fs::set_aside_before_writing(data_folder / "places.json", *problem);
    std::fprintf(stderr, "clone folder: %s\n", aside ? aside->c_str() : aside.error().c_str());
    if (!aside) return;
  }
  // Written whole through a temporary sibling, so a reader never meets half a file.
  (void)morvik::fs::write_file_atomic(data_folder / "places.json", w.take() + "\n", k_places_write_options);
}

}  // namespace

std::string clone_failure_sentence(std::string_view source, std::string_view error_output) {
  const std::string shown_source = address_without_user(source);
  const std::string text = text::lossy_utf8(error_output);
  const std::string lower = text::to_lower(text);
  // The first matching test decides, so text with both "authentication failed" and "not found"
  // asks for a sign-in. The phrases are English; text that matches none of them ends in the
  // last-line sentence below.
  if (contains_any(lower, {"authentication failed", "could not read username", "terminal prompts disabled"})) {
    return shown_source +
           " needs you to sign in, and the IDE never signs in for you. Sign in once with git's own sign-in \u2014 "
           "for GitHub, `gh auth login` or Git Credential Manager \u2014 then try again.";
  }
  if (contains_any(lower, {"not found", "does not exist", "does not appear to be a git repository"})) {
    return "There is no repository at " + shown_source + ", or your account can't see it.";
  }
  if (contains_any(lower, {"could not resolve host", "unable to access"})) {
    return shown_source + " couldn't be reached. Check the connection, then try again.";
  }
  // Taken from the text before lower-casing, so names and paths keep their case.
  std::string reason = last_line(text);
  if (reason.empty()) reason = "no reason given";
  return "git couldn't download " + shown_source + ": " + without_user_parts(reason);
}

std::expected<stdfs::path, std::string> clone_repository(std::string_view source, const stdfs::path& target,
                                                         const AccountEnvChanges& account,
                                                         const CloneProgress& progress,
                                                         const CloneFailureWording& wording) {
  std::error_code error;
  const bool exists = stdfs::exists(target, error) && !error;
  if (exists) {
    // A matching clone is a success, so calling again with the same arguments needs no second
    // download.
    if (is_clone_of(target, source)) return repository_top_folder(target);
    if (!is_empty_folder(target)) {
      return std::unexpected("There is already a folder at " + text::path_text(target) +
                             ". Choose another place, or add that folder instead.");
    }
  }
  // A target of one bare name has no parent, so there is nothing to make. Folders made here stay
  // if the clone fails, as remove_partial takes away only the temporary one.
  if (const stdfs::path parent = target.parent_path(); !parent.empty()) {
    stdfs::create_directories(parent, error);
    if (error) {
      return std::unexpected("Couldn't make the folder " + text::path_text(parent) + " (" + text::os_error_text(error) +
                             ").");
    }
  }
  // git fills a folder of its own beside the target, which is moved into place only once the clone
  // is whole; what an earlier run left there when it was killed goes first.
  const stdfs::path place(morvik::fs::trim_trailing_separators(target.native()));
  (void)morvik::fs::remove_abandoned_siblings(place, k_partial_clone_options, morvik::fs::Leftover::folder);
  // rename can't cross file systems, which is why the temporary folder is made beside the target.
  const stdfs::path partial = morvik::fs::temporary_sibling(place, k_partial_clone_options);
  // git names the folder it was given, so its messages would show the temporary path; the person
  // sees the target instead.
  const auto as_target = [&](std::string text) { return replaced(std::move(text), partial.native(), target.native()); };
  // Stays empty when the caller wants no progress, which makes run_clone skip splitting lines.
  CloneProgress told;
  if (progress) told = [&](std::string_view line) { progress(as_target(std::string(line))); };
  auto run = run_clone(clone_command(source, partial, account, static_cast<bool>(progress)), told);
  const auto remove_partial = [&] {
    std::error_code ignored;
    stdfs::remove_all(partial, ignored);
  };
  if (!run) {
    remove_partial();
    return std::unexpected(std::move(run.error()));
  }
  if (run->status != 0) {
    remove_partial();
    const std::string error_output = as_target(std::move(run->error_output));
    return std::unexpected(wording ? wording(source, error_output) : clone_failure_sentence(source, error_output));
  }
  // Over an empty folder, never over one with anything in it.
  if (::rename(partial.c_str(), place.c_str()) != 0) {
    // Read before remove_partial, whose own calls may change errno.
    const std::string reason = text::os_error_text(errno);
    remove_partial();
    return std::unexpected("Couldn't move the clone into " + text::path_text(target) + " (" + reason + ").");
  }
  return repository_top_folder(target);
}

std::expected<stdfs::path, std::string> clone_repository_into_place(const stdfs::path& data_folder,
                                                                    std::string_view source, const stdfs::path& target,
                                                                    const AccountEnvChanges& account,
                                                                    const CloneProgress& progress) {
  auto top = clone_repository(source, target, account, progress);
  if (!top) return top;
  // Reached for a reused clone too, so adding one that exists also changes the remembered folder.
  if (auto folder = folder_to_remember(source, target)) remember_clone_folder(data_folder, *folder);
  return top;
}

}  // namespace morvik::ide
