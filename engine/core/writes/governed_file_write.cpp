/*
 * Replaces one file under a root folder by way of a temporary candidate and a rename, and reports
 * the outcome as a state with evidence. The target is read before the caller decides, again just
 * before the rename to notice a concurrent change, and once more afterwards to confirm what
 * landed. Failures before the rename leave the target as it was; failures after it lead to a
 * restore of the earlier bytes or to a "partial" state. Folders are held open throughout, so the
 * rename acts on the folder that was checked and not on whatever its path names later.
 */
#include "engine/core/writes/governed_file_write.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "common/crypto/sha256.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/writes/held_folder.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "engine/core/writes/write_seam.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// Sole owner of a file descriptor: it can be moved but not copied, so each descriptor is closed
// once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Swapping hands the old descriptor to the moved-from object, whose destructor closes it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Opens `relative` under the folder `root` without leaving it and without following any link.
int open_beneath(int root, const fs::path& relative, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  // openat2 rejects an empty path with ENOENT, so an empty `relative` is opened as the root folder
  // itself.
  const std::string text = relative.empty() ? std::string(".") : relative.native();
  for (;;) {
    const long fd = ::syscall(SYS_openat2, root, text.c_str(), &how, sizeof how);
    // The kernel answers EAGAIN when a rename or mount change during the walk kept it from proving
    // that the path stayed beneath the root. Trying again is the expected response; any other
    // error goes to the caller through errno.
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}

// `mode` stays 0 unless the file was read in full, so it means something only when the state is
// `read`.
struct FileRead {
  RegularFileRead read;
  mode_t mode = 0;
};

FileRead read_opened(int fd, int open_error, std::string_view relative) {
  FileRead out;
  if (fd < 0) {
    // A missing file or parent folder is not a failure: the default result goes back, and the
    // caller may go on to create the file.
    if (open_error == ENOENT || open_error == ENOTDIR) return out;
    out.read.state = RegularFileRead::State::failed;
    out.read.code = node_error_code(open_error);
    return out;
  }
  // Set ahead of the checks, so each early return below only has to fill in the code.
  out.read.state = RegularFileRead::State::failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.read.code = node_error_code(errno);
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.read.code = "EISDIR";
    return out;
  }
  // Neither a file too large to govern nor one that is not a regular file has a code of its own.
  if (!S_ISREG(st.st_mode)) {
    out.read.code = node_error_code(EINVAL);
    return out;
  }
  if (const auto& unreadable = write_test_hooks().unreadable; unreadable && unreadable(relative)) {
    out.read.code = node_error_code(EACCES);
    return out;
  }
  if (static_cast<std::uint64_t>(st.st_size) > k_governed_read_limit) {
    out.read.code = node_error_code(EFBIG);
    return out;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.read.code = node_error_code(errno);
      return out;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The size from fstat can be out of date if the file grows during the read, so the limit is
    // applied again to the bytes collected.
    if (bytes.size() > k_governed_read_limit) {
      out.read.code = node_error_code(EFBIG);
      return out;
    }
  }
  out.read = {RegularFileRead::State::read, std::move(bytes), {}};
  out.mode = st.st_mode;
  return out;
}

FileRead read_beneath(int root, const fs::path& relative) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; read_opened then refuses
  // it as not a regular file.
  Fd fd(open_beneath(root, relative, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  return read_opened(fd.get(), fd.ok() ? 0 : errno, relative.native());
}

// O_NOFOLLOW guards only the last path component, so `name` should be a plain file name inside a
// folder that is already held.
FileRead read_in(int dir, const std::string& name) {
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  return read_opened(fd.get(), fd.ok() ? 0 : errno, name);
}

std::optional<std::string> bytes_of(const FileRead& r) {
  // A failed read and a missing file both become nothing here, so callers have to handle the
  // `failed` state first.
  if (r.read.state != RegularFileRead::State::read) return std::nullopt;
  return r.read.bytes;
}

// Writes all of `bytes` to the new file `name` in `dir` with `mode`, flushed; an errno on failure.
int write_new_file(const HeldFolder& dir, const std::string& name, std::string_view bytes, mode_t mode) {
  mutation_point("write");
  // Starts readable by the owner alone; the final mode is set once the content is complete. On an
  // error the file stays behind, and removing it is the caller's job.
  auto fd = dir.create(name, 0600);
  if (!fd) return fd.error().value();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd->get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is turned into EIO, since retrying it could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  // The mask drops the file-type bits that st_mode carries: 0100644 becomes 0644. Unlike the mode
  // given at creation, fchmod is not narrowed by the umask.
  if (::fchmod(fd->get(), mode & 07777) != 0) return errno;
  mutation_point("fsync");
  // The content is flushed before any rename, so that after a crash the target name does not point
  // at data that was never stored.
  if (::fsync(fd->get()) != 0) return errno;
  return 0;
}

// Removes the candidate; true when something stayed behind.
bool remove_if_present(const HeldFolder& dir, const std::string& name) {
  mutation_point("unlink");
  const std::error_code error = dir.remove(name);
  // A file that was already gone is not residue.
  return error && error.value() != ENOENT;
}

std::string candidate_name(const std::string& file) {
  // For AGENTS.md and process 42 the name starts with ".AGENTS.md.morvik-42-". The part up to
  // "morvik-" has to agree with the prefix handed to sweep_abandoned_files.
  return "." + file + ".morvik-" + std::to_string(::getpid()) + "-" + base36_millis_now() + ".tmp";
}

// Puts `bytes` in place of `name` in `dir` through a fresh candidate and a rename; true when the
// file then reads back as exactly those bytes.
bool restore(const HeldFolder& dir, const std::string& name, const std::string& bytes, mode_t mode) {
  // The suffix keeps this name apart from a candidate named in the same millisecond.
  const std::string temp = candidate_name(name) + "-restore";
  if (write_new_file(dir, temp, bytes, mode) != 0) {
    remove_if_present(dir, temp);
    return false;
  }
  mutation_point("rename");
  if (dir.rename(temp, name)) {
    remove_if_present(dir, temp);
    return false;
  }
  mutation_point("fsync");
  dir.flush();
  const FileRead back = read_in(dir.fd(), name);
  // Success is judged by reading the file again, not by the rename alone.
  return back.read.state == RegularFileRead::State::read && back.read.bytes == bytes;
}

PreservationProof whole_file() { return {.prefix = true, .suffix = true, .whole_file = true}; }

}  // namespace

// Collects folders so that several writes into the same one cost a single flush. Device and inode
// identify a folder, whatever path it was opened by.
void FolderFlushes::add(int folder) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) {
    mutation_point("fsync");
    (void)::fsync(folder);
    return;
  }
  for (const Kept& kept : folders_)
    if (kept.device == st.st_dev && kept.inode == st.st_ino) return;
  // Keeps a descriptor of its own, so the caller may close its folder before flush() runs.
  const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    mutation_point("fsync");
    (void)::fsync(folder);
    return;
  }
  folders_.push_back({st.st_dev, st.st_ino, fd});
}

// Closes each kept descriptor and empties the list, so a second call does nothing until folders
// are added again.
void FolderFlushes::flush() {
  for (const Kept& kept : folders_) {
    mutation_point("fsync");
    (void)::fsync(kept.fd);
    ::close(kept.fd);
  }
  folders_.clear();
}

std::optional<std::string> evaluate_postcondition(const Postcondition& check, std::string_view bytes) {
  const auto answer = check(bytes);
  // There are two layers of answer: an error means the check could not run and counts as a
  // problem, while an empty inner value means the postcondition holds.
  if (!answer) return "the postcondition itself could not be evaluated (" + answer.error() + ")";
  return *answer;
}

// Both permission errors become "EPERM", and errors without a case, such as EFBIG and EINVAL,
// become "unknown".
std::string node_error_code(int error) {
  switch (error) {
    case EISDIR:
      return "EISDIR";
    case ENOENT:
      return "ENOENT";
    case EACCES:
    case EPERM:
      return "EPERM";
    case ENOTDIR:
      return "ENOTDIR";
    default:
      return "unknown";
  }
}

std::string base36_millis_now() {
  auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  std::string out;
  do {
    const auto digit = static_cast<char>(ms % 36);
    // Remainders come out lowest digit first, so each goes in front: 71 gives "z" (35), then "1",
    // making "1z". The do-while makes 0 come out as "0" and not as empty text.
    out.insert(out.begin(), digit < 10 ? static_cast<char>('0' + digit) : static_cast<char>('a' + digit - 10));
    ms /= 36;
  } while (ms > 0);
  return out;
}

WriteEvidence evidence_of(const std::optional<std::string>& bytes) {
  // A missing file gets default evidence, while an existing empty file is present with 0 bytes and
  // a digest.
  if (!bytes) return {};
  return {.present = true, .bytes = bytes->size(), .digest = crypto::sha256_hex(*bytes)};
}

RegularFileRead read_regular_file(const fs::path& root, const fs::path& relative) {
  Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) {
    // A missing root reads like a missing file; only other errors count as a failed read.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {RegularFileRead::State::failed, {}, node_error_code(errno)};
  }
  return read_beneath(dir.get(), relative).read;
}

// Every exit goes through `end`, which builds the result from `facts` as they stand, so the
// evidence and detail must be filled in before it is called. `decide` runs at most once and only
// on text that passed the encoding gate.
GovernedWriteResult governed_write_file(const fs::path& root, const fs::path& relative, const DecideWrite& decide,
                                        const GovernedWriteOptions& options) {
  const WriteDescriptor descriptor{text::lossy_utf8(relative.generic_string()), options.custody, options.write_class};
  WriteFacts facts;
  const auto end = [&](std::string_view state) { return governed_write_result(descriptor, state, facts); };
  const auto refused_read = [&](const std::string& code) {
    facts.before = facts.after = WriteEvidence{};
    facts.detail = "the target could not be read (" + code + "), so this run did not attempt to change it.";
    return end("write-refused");
  };

  // 1. Read.
  auto held_root = HeldFolder::open(root);
  if (!held_root) return refused_read(node_error_code(held_root.error().value()));
  const HeldFolder& root_folder = *held_root;
  const FileRead first = read_beneath(root_folder.fd(), relative);
  if (first.read.state == RegularFileRead::State::failed) return refused_read(first.read.code);
  const std::optional<std::string> prior = bytes_of(first);
  // `after` starts equal to `before`, so exits that leave the target alone need not set it.
  facts.before = facts.after = evidence_of(prior);

  // 2. Read-only.
  if (prior && (first.mode & 0222) == 0) {
    facts.detail =
        "the target is read-only (EPERM), so this run did not attempt to change it. Make it writable and re-run.";
    facts.preserved = whole_file();
    return end("write-refused");
  }
  // 3. Encoding gate.
  if (prior && !text::is_valid_utf8(*prior)) {
    facts.detail = "its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you.";
    facts.preserved = whole_file();
    return end("unsupported-encoding");
  }
  // 4. Decision.
  const auto decided = decide(prior);
  if (!decided) {
    facts.detail = "this writer could not decide what to write (" + decided.error() + "), so nothing was written.";
    return end("write-refused");
  }
  const WriteNew* write = std::get_if<WriteNew>(&*decided);
  if (!write) {
    if (const auto* refuse = std::get_if<WriteRefuse>(&*decided)) {
      facts.detail = refuse->detail;
      return end("write-refused");
    }
    if (std::holds_alternative<WriteUnchanged>(*decided)) return end("unchanged");
    facts.detail = std::holds_alternative<WriteNoContents>(*decided)
                       ? "this writer produced no contents, so nothing was written."
                       : "this writer returned no decision, so nothing was written.";
    return end("write-refused");
  }
  const std::string& next = write->text;
  // 5. Nothing to do.
  if (prior && next == *prior) {
    facts.preserved = whole_file();
    return end("unchanged");
  }
  // 6. The governed span.
  std::optional<PreservationProof> span;
  if (prior && write->span) {
    // The offsets refer to the old bytes. With old "AAxxBB", span 2 to 4 and new "AAyyyBB", the
    // prefix "AA" and the tail "BB" both match, so the region may change length.
    const auto [start, stop] = *write->span;
    const std::string_view old_bytes = *prior, new_bytes = next;
    const bool prefix = old_bytes.substr(0, start) == new_bytes.substr(0, start);
    // substr throws when its start lies past the end, so a `stop` beyond the old text gives an
    // empty tail here and a false `suffix` below.
    const std::string_view tail = stop <= old_bytes.size() ? old_bytes.substr(stop) : std::string_view{};
    const std::string_view new_tail =
        new_bytes.size() >= tail.size() ? new_bytes.substr(new_bytes.size() - tail.size()) : new_bytes;
    const bool suffix = stop <= old_bytes.size() && tail == new_tail;
    span = PreservationProof{.prefix = prefix, .suffix = suffix, .whole_file = false, .start = start, .end = stop};
    if (!prefix || !suffix) {
      facts.detail = std::string("this writer would have changed bytes outside the region it governs (") +
                     (prefix ? "after" : "before") +
                     " the managed region), so the write was refused before it began. This is a fault in Morvik, "
                     "not in your file.";
      facts.preserved = span;
      return end("write-refused");
    }
  }
  const std::optional<PreservationProof> proof = span ? span : (prior ? std::optional(whole_file()) : std::nullopt);
  // 7. Dry run.
  if (options.dry_run) {
    facts.preserved = proof;
    return end("planned");
  }

  // 8. Candidate.
  const fs::path parent = relative.parent_path();
  const std::string name = relative.filename().native();
  // The candidate takes the old file's mode, because the rename brings the candidate's own mode
  // with it.
  const mode_t mode = prior ? first.mode : 0644;
  std::optional<HeldFolder> folder;
  std::string candidate;
  const auto discard = [&] {
    // Before the folder is open and the candidate named there is nothing to remove, so early
    // failures report no residue from here.
    if (folder && !candidate.empty()) facts.residue = remove_if_present(*folder, candidate);
  };
  const auto failed_candidate = [&](int error) {
    discard();
    facts.detail = "the candidate could not be written (" + node_error_code(error) + ").";
    return end("write-failed");
  };
  {
    auto opened = root_folder.below(parent.native(), MakeMissing::yes);
    if (!opened) return failed_candidate(opened.error().value());
    folder.emplace(std::move(*opened));
  }
  // Runs before this run's own candidate exists, so the sweep cannot meet it.
  sweep_abandoned_files(*folder, "." + name + ".morvik-");
  candidate = candidate_name(name);
  if (const int error = write_new_file(*folder, candidate, next, mode)) return failed_candidate(error);

  // 9. Candidate read-back.
  const FileRead candidate_read = read_in(folder->fd(), candidate);
  if (candidate_read.read.state != RegularFileRead::State::read) {
    discard();
    facts.detail = "the candidate could not be read back (" +
                   (candidate_read.read.code.empty() ? std::string("ENOENT") : candidate_read.read.code) + ").";
    return end("write-failed");
  }
  if (candidate_read.read.bytes != next) {
    discard();
    facts.detail =
        "the candidate on disk does not hold the bytes this run intended, so it was discarded and the target was not "
        "touched.";
    return end("write-failed");
  }
  // 10. Postcondition on the candidate.
  const auto check = [&](std::string_view bytes) { return evaluate_postcondition(options.postcondition, bytes); };
  if (options.postcondition) {
    // Checking `next` is enough, as the candidate was just shown to hold the same bytes.
    if (const auto problem = check(next)) {
      discard();
      facts.postcondition = PostconditionResult{false, problem};
      facts.detail = "this write would not have established what it was meant to establish — " + *problem +
                     " — so it was refused before your file was touched. This is a fault in Morvik, not in your file.";
      return end("write-refused");
    }
  }

  // 11. The target must not have moved meanwhile, and the folder must still be the one planned.
  if (const auto& hook = write_test_hooks().before_replace) hook(relative.native());
  const FileRead again = read_beneath(root_folder.fd(), relative);
  // Opened again by path so that it can be compared with the folder held since the candidate was
  // written.
  const auto folder_now = root_folder.below(parent.native());
  if (again.read.state == RegularFileRead::State::failed || !folder_now) {
    const std::string code = folder_now ? again.read.code : node_error_code(folder_now.error().value());
    discard();
    facts.detail = "the target could not be re-read before replacing it (" + code + ").";
    return end("replacement-failed");
  }
  const std::optional<std::string> now = bytes_of(again);
  // Contents are compared, not timestamps, so a rewrite with identical bytes does not count as a
  // change. The folder comparison catches a folder swapped at the same path, where the rename
  // would land in the old one.
  if (now != prior || !folder->same_as(*folder_now)) {
    discard();
    facts.after = evidence_of(now);
    facts.detail = prior ? "the file changed on disk while this run was preparing its edit."
                         : "another process created this file while this run was preparing to write it.";
    return end("concurrent-change");
  }
  // Asked last, right before the rename, to keep the time in which the lock could lapse unnoticed
  // short.
  if (options.still_owned && !options.still_owned()) {
    discard();
    facts.detail =
        "this run's hold on the brain lock lapsed while it was preparing the edit, so another process may be "
        "writing; nothing was replaced.";
    return end("concurrent-change");
  }

  // 12. Replacement.
  mutation_point("rename");
  // Both names are in the same folder, so the rename replaces the target in one step and readers
  // see either the old file or the new one.
  if (const std::error_code error = folder->rename(candidate, name)) {
    discard();
    facts.detail = "the candidate could not be moved over the target (" + node_error_code(error.value()) + ").";
    return end("replacement-failed");
  }
  // The candidate is now the target; an empty name tells `discard` that there is nothing to
  // remove.
  candidate.clear();
  if (options.folder_flushes) {
    // The collector flushes later, so the caller has to call its flush() for the rename to be made
    // durable.
    options.folder_flushes->add(folder->fd());
  } else {
    mutation_point("fsync");
    folder->flush();
  }

  // 13. Read-back.
  const FileRead landed = read_in(folder->fd(), name);
  if (landed.read.state != RegularFileRead::State::read) {
    facts.after = WriteEvidence{};
    facts.detail = "the replacement landed and the target could not be read back (" +
                   (landed.read.code.empty() ? std::string("ENOENT") : landed.read.code) +
                   "), so this run cannot say what is in it.";
    return end("partial");
  }
  const std::string& result = landed.read.bytes;
  const auto put_back = [&](std::optional<std::string> problem) {
    // A file that did not exist before has nothing to go back to, so it stays in place and the
    // state is "partial".
    const bool restored = prior && restore(*folder, name, *prior, mode);
    facts.after = evidence_of(restored ? prior : std::optional(result));
    if (problem) {
      facts.postcondition = PostconditionResult{false, problem};
      facts.detail = restored
                         ? "the write landed but did not establish what it was meant to establish — " + *problem +
                               " — so your file was put back exactly as it was."
                         : "the write landed but did not establish what it was meant to establish — " + *problem + ".";
    } else {
      facts.detail = restored ? std::optional<std::string>(
                                    "the result did not match what this run intended, so your file was put back "
                                    "exactly as it was.")
                              : std::nullopt;
    }
    return end(restored ? "rolled-back" : "partial");
  };
  // 14. Verification.
  if (result != next) return put_back(std::nullopt);
  // 15. Postcondition on the final file.
  if (options.postcondition) {
    // Applied again to the bytes read from the target, so "verified" rests on the final file as
    // well as on the candidate.
    if (const auto problem = check(result)) return put_back(problem);
    facts.postcondition = PostconditionResult{true, std::nullopt};
  }
  // 16. Verified.
  facts.after = evidence_of(result);
  facts.preserved = span ? span : std::optional(whole_file());
  return end("verified");
}

}  // namespace morvik::engine
