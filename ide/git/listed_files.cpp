/*
 * Streams git's NUL-separated output and cuts it into entries as it arrives, offering each to
 * `keep`. It ends in one of two ways: the cap is passed and git is killed, or the output ends and
 * git's exit code decides between the list and an error.
 */
#include "ide/git/listed_files.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/text/os_error.hpp"
#include "ide/git/git_command.hpp"

namespace morvik::ide {

std::expected<std::vector<std::string>, std::string> git_list_entries(const std::filesystem::path& folder,
                                                                      const std::vector<std::string>& args,
                                                                      std::size_t cap, const KeepListedEntry& keep) {
  auto command = git_command(folder, args);
  command.in = platform::Stdio::null();
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::null();
  // A group of its own lets the kill below reach processes that git started as well.
  command.grouping = platform::Grouping::new_process_group;
  auto started = platform::spawn(command);
  if (!started) return std::unexpected("could not run git: " + text::os_error_text(started.error()));
  platform::Child child = std::move(*started);

  std::vector<std::string> entries;
  std::string pending;
  char buffer[65536];
  bool enough = false;
  for (;;) {
    const ssize_t n = ::read(child.stdout_pipe().get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto end = chunk.find('\0');
      // An entry may span two reads: after "a\0b" the "a" is finished, while "b" waits in
      // `pending` for the rest.
      pending.append(chunk.substr(0, end));
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      if (!pending.empty() && (!keep || keep(pending, entries))) entries.push_back(std::move(pending));
      // Also empties the string after a move or a refusal, so the next entry starts from nothing.
      pending.clear();
      // With a `cap` of 2 reading stops at the third entry, which tells the caller that there were
      // more than 2.
      if (entries.size() > cap) {
        enough = true;
        break;
      }
    }
    if (enough) break;
  }
  if (enough) {
    (void)child.signal_group(SIGKILL);
    (void)child.wait();
    return entries;
  }
  if (!pending.empty() && (!keep || keep(pending, entries))) entries.push_back(std::move(pending));
  auto code = child.wait();
  if (!code) return std::unexpected("could not run git: " + text::os_error_text(code.error()));
  if (*code != 0) return std::unexpected(std::string("git could not list the files"));
  return entries;
}

}  // namespace morvik::ide
