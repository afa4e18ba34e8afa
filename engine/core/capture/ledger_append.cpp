/*
 * Appends a "Return of" note to the decisions ledger and reports how that went as a
 * `CaptureOutcome`. The ledger's folder is reached by a walk that follows no links, and the
 * `LedgerPlace` it yields serves the reading, the write and the check afterwards.
 * `append_return_record` takes the record locks before the reading it bases the note on, tests in
 * memory that the note would be seen, and only then writes. What the disk holds is compared with
 * what was meant, and a note that cannot be read back is undone where possible.
 */
#include "engine/core/capture/ledger_append.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/text/utf8.hpp"
#include "engine/core/checks/boundaries.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/fields.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and an empty text gives no parts.
std::vector<std::string> split_slash(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = text.find('/', at);
    const std::string part(text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    at = slash + 1;
  }
}

// Opens `names` one folder at a time below `root`, never following a link. On failure, the error
// and whether the component that stopped the walk is a link.
struct WalkFailure {
  int error = 0;
  // Tells `open_ledger_place` to try the resolved path; any other failure ends in no place at all.
  bool link = false;
};
std::expected<HeldFolder, WalkFailure> walk_no_links(const HeldFolder& root, const std::vector<std::string>& names) {
  // The walk moves a handle of its own, which leaves `root` usable: `open_ledger_place` may walk
  // from it a second time.
  auto at = root.again();
  if (!at) return std::unexpected(WalkFailure{at.error().value(), false});
  for (const std::string& name : names) {
    auto next = at->below(name);
    if (!next) {
      WalkFailure failure{next.error().value(), false};
      struct stat st {};
      // Asks about the name itself rather than what it points at. If the name cannot be looked at
      // by now, `link` stays false and the first error stands alone.
      failure.link = ::fstatat(at->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return std::unexpected(failure);
    }
    at = std::move(next);
  }
  return std::move(*at);
}

// A path is raw bytes and need not be UTF-8, while the sentences it is put into are text.
std::string shown(const fs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace

// Starts every outcome as not ok; the one success, in `append_return_record`, sets `ok`
// afterwards.
CaptureOutcome outcome_result(std::string outcome, std::string code, std::string reason) {
  return CaptureOutcome{
      .ok = false, .outcome = std::move(outcome), .code = std::move(code), .reason = std::move(reason)};
}
CaptureOutcome failed_result(std::string code, std::string reason) {
  return outcome_result("failed", std::move(code), std::move(reason));
}
CaptureOutcome refused_result(std::string code, std::string reason) {
  return outcome_result("refused", std::move(code), std::move(reason));
}

// The result is both the name used in sentences and the path that `open_ledger_place` splits at
// its slashes, so it has to stay relative to the repository.
std::string ledger_display_path(const fs::path& repository) {
  return resolve_brain_root(repository) + "/DECISIONS-LEDGER.md";
}

// Gives three kinds of answer: a place, nothing when the folder cannot be reached, and a refusal
// when a link or hard link stands in the way. A place does not promise that the ledger exists,
// only that its folder is open.
std::expected<std::optional<LedgerPlace>, ContainmentRefusal> open_ledger_place(const fs::path& repository,
                                                                                std::string_view ledger) {
  // The root is resolved because resolved folders are compared with it below; a repository reached
  // through a link would otherwise seem not to contain its own folders.
  const auto canonical = canonical_path(repository);
  const fs::path root = canonical ? *canonical : normalize_path(repository);
  std::vector<std::string> folders = split_slash(ledger);
  if (folders.empty()) return std::optional<LedgerPlace>();
  const std::string name = folders.back();
  folders.pop_back();

  const auto root_dir = HeldFolder::open(root);
  if (!root_dir) return std::optional<LedgerPlace>();
  fs::path folder_path = root;
  for (const std::string& f : folders) folder_path /= f;
  auto walked = walk_no_links(*root_dir, folders);
  if (!walked && walked.error().link) {
    // A folder link on the way: followed only to a folder inside the repository, which is then
    // opened by its resolved path, again without following links.
    const auto resolved = canonical_existing_ancestor(folder_path);
    // Containment is judged first: a target outside the repository is refused with a sentence,
    // whereas one that merely cannot be resolved counts as no place.
    if (resolved && is_outside_root(root, *resolved)) {
      return std::unexpected(ContainmentRefusal{std::string(ledger) +
                                                " resolves OUTSIDE this repository (a link on the "
                                                "path resolves to " +
                                                shown(*resolved) +
                                                "); refusing to write the ledger there. Remove the link and re-run."});
    }
    const auto target = canonical_path(folder_path);
    if (!target) return std::optional<LedgerPlace>();
    std::vector<std::string> inside;
    // With the root at /r and the folder resolving to /r/x/y, the second walk opens "x" and then
    // "y" from the root's handle.
    for (const auto& part : target->lexically_relative(root)) inside.push_back(part.string());
    walked = walk_no_links(*root_dir, inside);
    // The resolved path held no links when it was computed, so one met now has appeared since. It
    // is refused rather than resolved again.
    if (!walked && walked.error().link) {
      return std::unexpected(ContainmentRefusal{std::string(ledger) +
                                                " resolves OUTSIDE this repository (a link on the "
                                                "path resolves to " +
                                                shown(*target) +
                                                "); refusing to write the ledger there. Remove the link and re-run."});
    }
  }
  if (!walked) return std::optional<LedgerPlace>();
  LedgerPlace place{std::move(*walked), name};

  struct stat st {};
  // A look that fails, as for a ledger not yet there, is no refusal; callers find out when they
  // look at or open the name themselves.
  if (::fstatat(place.folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(ContainmentRefusal{
          std::string(ledger) +
          " is a symbolic link or junction; refusing to write through it \u2014 it could point at a ledger outside "
          "this repository. Remove the link (or point it inside the repo) and re-run."});
    }
    // A folder commonly has a link count above one, so the count says nothing there.
    // `open_regular` turns folders down later with EISDIR.
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
      return std::unexpected(ContainmentRefusal{
          std::string(ledger) +
          " is a hard link (it shares its contents with another name for the same file, which may be outside this "
          "repository). Remove the link and re-run."});
    }
  }
  return std::optional<LedgerPlace>(std::move(place));
}

namespace {

// The ledger opened for reading, when it is a regular file: never blocks on a pipe or a device
// standing where the ledger should be.
std::expected<int, std::error_code> open_regular(const LedgerPlace& place, struct stat& st) {
  // `O_NOFOLLOW` is needed although the name was checked before, since a link may have replaced it
  // in between. On success the caller owns the descriptor and must close it.
  const int fd = ::openat(place.folder.fd(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // Asks the open descriptor, not the name, so the answer is about the very file that will be
  // read. Callers pass a zeroed `st`, so a failed `fstat` reports EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  return fd;
}

// Reads `fd` to its end in pieces, each given to `take`; stops early when `take` answers false.
std::error_code read_pieces(int fd, const auto& take) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    // The end of the file and an early stop both return no error, so a caller that may stop early
    // has to keep its own note of it, as `holds_exactly` does with `same`.
    if (n == 0 || !take(std::string_view(buffer, static_cast<std::size_t>(n)))) return {};
  }
}

}  // namespace

std::expected<std::string, std::error_code> read_file_text(const LedgerPlace& place, std::size_t room) {
  struct stat st {};
  const auto fd = open_regular(place, st);
  if (!fd) return std::unexpected(fd.error());
  std::string bytes;
  // The size is only a hint for the allocation, as the loop reads to the real end. `room` leaves
  // space for text the caller will append without moving what was read.
  bytes.reserve(static_cast<std::size_t>(st.st_size) + room);
  const std::error_code error = read_pieces(*fd, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  ::close(*fd);
  if (error) return std::unexpected(error);
  // Callers get valid UTF-8 in either case, but where bytes had to be replaced the text no longer
  // equals the file.
  if (!text::is_valid_utf8(bytes)) return text::lossy_utf8(bytes);
  return bytes;
}

// Compares piece by piece, so a large ledger is never loaded a second time just to be checked. A
// ledger that cannot be opened or read counts as different.
bool holds_exactly(const LedgerPlace& place, std::string_view text) {
  struct stat st {};
  const auto fd = open_regular(place, st);
  if (!fd) return false;
  std::size_t at = 0;
  bool same = static_cast<std::size_t>(st.st_size) == text.size();
  const std::error_code error = read_pieces(*fd, [&](std::string_view piece) {
    // While `same` holds, `at` is at most the text's size, so the subtraction cannot wrap; once it
    // is false the later tests are skipped.
    same = same && piece.size() <= text.size() - at && text.substr(at, piece.size()) == piece;
    at += piece.size();
    return same;
  });
  ::close(*fd);
  // The size was taken before reading, so the total is checked again: a file cut short meanwhile
  // would match in every piece and still lack its end.
  return !error && same && at == text.size();
}

// Both permission errors share one word, and codes without a word here become "unknown"; the
// system's message follows in each case.
std::string io_error_word(const std::error_code& error) {
  std::string_view word = "unknown";
  if (error.value() == ENOENT) word = "ENOENT";
  if (error.value() == EACCES || error.value() == EPERM) word = "EPERM";
  if (error.value() == ENOTDIR) word = "ENOTDIR";
  return std::string(word) + ": " + error.message();
}

// A single CRLF anywhere decides for the whole text, and a text with no line break gets "\n".
std::string_view line_ending_of(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Expects a block with bare "\n" breaks: a "\r\n" already in it would come out as "\r\r\n".
std::string with_line_ending(std::string_view block, std::string_view ending) {
  if (ending == "\n") return std::string(block);
  std::string out;
  out.reserve(block.size() + block.size() / 16);
  for (char c : block) {
    if (c == '\n') {
      out += ending;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ---- the return of a commitment ----

namespace {

// Accepts "D-" with one to nine digits, from "D-7" to "D-999999999". Longer numbers are turned
// down before anything tries to read them.
bool is_bounded_id(const ledger::Text& key) {
  if (key.size() < 3 || key.size() > 11 || !ledger::starts_with(key, U"D-")) return false;
  for (std::size_t i = 2; i < key.size(); ++i) {
    if (key[i] < U'0' || key[i] > U'9') return false;
  }
  return true;
}

// How many visible "Return of {id}" headings of the scan of a text name the identity `wanted`.
std::size_t return_count(const ledger::DocumentScan& scan, const ledger::Text& wanted) {
  // Both sides are compared by `identity_key`, not by their spelling in the heading.
  const auto want = ledger::identity_key(wanted);
  std::size_t count = 0;
  for (const ledger::DocumentHeading& h : scan.headings) {
    // Ten is the length of "return of ", so the cuts below stay within the text. Inert headings
    // are passed over because readers do not see them.
    if (h.inert || h.text.size() < 10) continue;
    if (ledger::to_lower(h.text.substr(0, 10)) != U"return of ") continue;
    ledger::TextView rest = h.text.substr(10);
    std::size_t end = 0;
    while (end < rest.size() && !ledger::is_js_space(rest[end])) ++end;
    // Only the first word after the prefix is taken: "Return of D-002 — Monday" yields "D-002",
    // and whatever follows the space plays no part.
    const ledger::Text id = ledger::ledger_compare_key(ledger::plain_inline_text(rest.substr(0, end)));
    if (is_bounded_id(id) && ledger::identity_key(id) == want) ++count;
  }
  return count;
}
std::size_t return_count(std::string_view text, const ledger::Text& wanted) {
  return return_count(ledger::scan_document(std::string(text)), wanted);
}

// The room made in the ledger's text for the return appended to it.
constexpr std::size_t k_return_room = 4096;

// Writes a silence down as such, so that a reader does not mistake it for a "no" or for a field
// left blank.
std::string accepted_or_not_stated(const std::string& value) {
  return value.empty() ? "\u2014 not stated \u2014" : value;
}

}  // namespace

// Tests the request first, since that needs neither lock nor ledger, and decides everything about
// the ledger under the locks. Until `write_file_guarded` is called each exit leaves the ledger
// untouched.
CaptureOutcome append_return_record(const fs::path& repository, const ReturnRequest& request,
                                    const LockTiming& timing) {
  const std::string ledger = ledger_display_path(repository);
  for (const auto& [flag, value] : {std::pair<std::string_view, const std::string*>{"--returned", &request.returned},
                                    {"--by", &request.by},
                                    {"--accepted", &request.accepted}}) {
    if (const auto unsafe = unsafe_text(*value)) {
      return refused_result("unsafe-text-" + std::string(unsafe->code),
                            std::string(flag) + " contains " + std::string(unsafe->phrase) + " NOTHING was recorded.");
    }
  }
  // The id is brought to its comparison form before it is tested, and that form, not the caller's
  // spelling, goes into the heading and the sentences.
  const ledger::Text wanted_key = ledger::ledger_compare_key(ledger::to_text(inert_capture_text(request.returned)));
  if (!is_bounded_id(wanted_key)) {
    return refused_result("bad-id", "--returned expects a commitment id such as D-002; got '" +
                                        (request.returned.empty() ? std::string("undefined") : request.returned) +
                                        "'.");
  }
  const std::string wanted = ledger::to_utf8(wanted_key);
  if (!request.accepted.empty() && request.accepted != "yes" && request.accepted != "no") {
    return refused_result("accepted-unknown", "--accepted must be `yes` or `no`; omit it if the person said nothing.");
  }
  {
    // An early look that reports a missing ledger without waiting for locks. A containment refusal
    // is passed over here and reported by the second opening, which does not rely on this one.
    const auto place = open_ledger_place(repository, ledger);
    struct stat st {};
    if (place && (!*place || ::fstatat((*place)->folder.fd(), (*place)->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)) {
      return outcome_result("absent", "no-governed-record", ledger + " does not exist here.");
    }
  }

  // Held in a local up to the return, so that reading, writing, reading back and undoing all
  // happen under the same locks.
  auto locks = acquire_record_locks(repository, timing);
  if (!locks) return failed_result("write-contended", locks.error().sentence);

  auto opened = open_ledger_place(repository, ledger);
  if (!opened) return refused_result("escapes-repository", opened.error().sentence);
  // The folder was there at the early look and is gone now, so the usual sentence is built from a
  // made-up ENOENT.
  if (!*opened) {
    return failed_result("unreadable", "could not read " + ledger + ": " +
                                           io_error_word(std::error_code(ENOENT, std::generic_category())) +
                                           ". NOTHING was recorded.");
  }
  const LedgerPlace& place = **opened;
  auto read = read_file_text(place, k_return_room);
  if (!read)
    return failed_result("unreadable",
                         "could not read " + ledger + ": " + io_error_word(read.error()) + ". NOTHING was recorded.");
  // One reading of the ledger serves the damage report, the records and the count of returns; the
  // return is appended to the text as read, which keeps the ledger as it stood as its first bytes.
  std::string text = std::move(*read);
  const std::size_t before_size = text.size();
  // Computed afresh at each call because appending may move the string's storage; a view stored
  // here could be left dangling.
  const auto before = [&] { return std::string_view(text).substr(0, before_size); };
  auto reading = ledger::read_ledger_bytes(text);
  // Only fatal damage stops the return; lesser findings are passed over without a word.
  for (const auto& damage : ledger::diagnose_ledger_damage(reading, ledger)) {
    if (damage.fatal) return failed_result("record-damaged", damage.detail + " NOTHING was recorded.");
  }

  const auto& records = reading->readout.fields;
  const auto want = ledger::canonical_decision_id(std::string_view(wanted));
  const ledger::RecordFields* found = nullptr;
  for (const auto& r : records) {
    const auto id = ledger::canonical_decision_id(r.id);
    // Testing `id` first matters: two ids that both fail to parse would be equal as empty
    // optionals. Where several records share the identity, the first in the ledger is the one
    // judged.
    if (id && id == want) {
      found = &r;
      break;
    }
  }
  if (!found) {
    return refused_result("no-such-commitment",
                          wanted + " is not in " + ledger + ". A return of something never committed is not evidence.");
  }
  std::string why;
  // The order decides which reason the person reads: a placeholder is named as such even if its
  // status is not "locked" either.
  if (ledger::is_placeholder_position(found->position)) {
    why = "it is the scaffolder's `(replace me)` placeholder";
  } else if (found->status != "locked") {
    why = "it is `" + found->status.str() + "`, not a locked commitment";
  } else if (!ledger::is_structurally_governed(*found)) {
    why = "it is not structurally governed (a forged or ungoverned row)";
  }
  if (!why.empty()) {
    return refused_result("not-a-commitment", wanted + " is in " + ledger + " but " + why +
                                                  ". A return of something that was never committed is not evidence, "
                                                  "it is invention.");
  }

  const std::string_view ending = line_ending_of(text);
  // The leading newline becomes the blank line that sets the heading off from the ledger's last
  // line. `request.accepted` goes in unaltered because only "yes", "no" or nothing gets this far.
  const std::string block = "\n### Return of " + wanted + " \u2014 " + inert_capture_text(request.at) +
                            "\n\n- **Observed:** the commitment was present in later work without being sought.\n- "
                            "**Accepted by the person:** " +
                            accepted_or_not_stated(request.accepted) + "\n- **Noted by:** " +
                            accepted_or_not_stated(inert_capture_text(request.by)) + "\n";
  // The reading's scan leaves out byte-order marks, which a raw scan reads as the first line's text.
  const std::size_t expected_count = (reading->with_marks.empty() ? return_count(*reading->readout.document, wanted_key)
                                                                  : return_count(before(), wanted_key)) +
                                     1;
  // The text with the return is read anew below: the reading of the ledger as it stood is let go
  // first, so that the two are never held at once.
  found = nullptr;
  // Nothing below looks into the reading: `expected_count` is a plain number, and `wanted` and
  // `block` are strings of their own. `found` pointed into it and is therefore cleared first.
  reading.reset();
  ledger::release_kept_reading();
  // A last line without its ending would otherwise run into the block: "a\r\nb" first becomes
  // "a\r\nb\r\n". An empty ledger gets one ending as well.
  if (!before().ends_with(ending)) text += ending;
  text += with_line_ending(block, ending);
  // Taken only once the text is complete; `text` must not change from here on, or this view would
  // no longer be valid.
  const std::string_view after = text;
  // With one earlier return the count must now be two. If the ledger ends inside an open fence,
  // the new heading is inert, the count stays at one, and the write never happens.
  if (return_count(after, wanted_key) != expected_count) {
    return failed_result("return-would-not-be-read",
                         "the end of " + ledger +
                             " lies inside an unterminated code fence, an unclosed comment or a raw HTML block, so a "
                             "return noted there would be read by nobody. Close that construct first. NOTHING was "
                             "recorded.");
  }
  // The old text is handed over as what the file should still hold, so a change made meanwhile by
  // someone else shows up as `contended` instead of being overwritten.
  const auto written = write_file_guarded(place.folder, place.name, after, before());
  if (!written)
    return failed_result(
        "unwritable", "could not write " + ledger + ": " + io_error_word(written.error()) + ". NOTHING was recorded.");
  if (*written == GuardedOutcome::contended) {
    return failed_result("write-contended",
                         ledger + " changed underneath this write, so NOTHING was recorded \u2014 re-run.");
  }
  const bool same = holds_exactly(place, after);
  // Read in full only when the bytes differ. A failed reading gives an empty text, which does not
  // begin with a ledger that had content and so ends in the refusal below.
  const std::string back = same ? std::string() : read_file_text(place).value_or("");
  if (!same && !back.starts_with(before())) {
    return failed_result("not-append-only",
                         "the record changed under this write, so NOTHING can be trusted as recorded. Re-run.");
  }
  // Differing bytes are still a success if the old ledger leads the file and the return can be
  // read in it, as when something more was added at the end.
  if (same || return_count(back, wanted_key) == expected_count) {
    CaptureOutcome ok = outcome_result("return-recorded", "", "");
    ok.ok = true;
    ok.id = wanted;
    ok.file = ledger;
    return ok;
  }
  // Expects the file to hold what was just read back, so the undo does not wipe out a still later
  // change.
  const auto undo = write_file_guarded(place.folder, place.name, before(), back);
  // The undo is reported as done only after the old text has been found on disk again, not on the
  // word of the write alone.
  if (undo && *undo == GuardedOutcome::written && holds_exactly(place, before())) {
    return failed_result("return-not-read-back", "the return of " + wanted +
                                                     " could not be read back as written. The write was undone, so "
                                                     "NOTHING is recorded.");
  }
  // Neither recorded nor failed: the note may still stand in the ledger, so the sentence must not
  // claim that nothing was recorded.
  return outcome_result("unresolved", "return-unresolved",
                        "the return of " + wanted + " was written to " + ledger +
                            ", could not be read back as written, and could not be undone \u2014 look at it before "
                            "recording anything else.");
}

}  // namespace morvik::engine
