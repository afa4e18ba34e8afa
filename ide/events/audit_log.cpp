#include "ide/events/audit_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/clock.hpp"
#include "common/crypto/sha256.hpp"
#include "common/fs/append.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/second_name.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_genesis = "genesis";

// One lock for every writer and every folder.
std::mutex& audit_lock() {
  static std::mutex lock;
  return lock;
}

constexpr std::string_view k_blanks = " \t\r\n\f\v";
constexpr std::size_t k_first_piece = 8192;
constexpr std::size_t k_largest_piece = std::size_t{1} << 20;

std::string hash_of_line(std::string_view line) {
  if (!text::is_valid_utf8(line)) return std::string(k_genesis);
  auto entry = json::read_text<AuditEntry>(line);
  return entry ? std::move(entry->hash) : std::string(k_genesis);
}

// Reads `length` bytes at `offset`; false when the read fell short.
bool read_at(int fd, std::string& out, std::uint64_t offset, std::size_t length) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The last line of the file's first `size` bytes that holds more than blanks, without its line feed
// and one carriage return; nothing when there is none or a read fails. The file is read backwards in
// growing pieces, none of them twice: for the last byte that is not a blank, then for the line feed
// before it. A line that does not fit in the piece where it starts is then read whole once more, so
// that memory holds it once.
std::optional<std::string> last_non_blank_line(int fd, std::uint64_t size) {
  constexpr auto npos = std::string_view::npos;
  std::string piece;
  std::uint64_t offset = size;    // where `piece` starts in the file
  std::uint64_t line_end = size;  // the line feed after the line, or the file's end
  bool met = false;               // whether the line's last non-blank byte has been met
  std::optional<std::uint64_t> line_start;
  std::size_t piece_size = k_first_piece;
  while (offset > 0 && !line_start) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, offset));
    offset -= length;
    piece_size = std::min(piece_size * 2, k_largest_piece);
    if (!read_at(fd, piece, offset, length)) return std::nullopt;
    std::size_t before = piece.size();  // the line feed before the line is looked for below this
    if (!met) {
      const std::size_t last = piece.find_last_not_of(k_blanks);
      const std::size_t feed = piece.find('\n', last == npos ? 0 : last + 1);
      if (feed != npos) line_end = offset + feed;
      if (last == npos) continue;
      met = true;
      before = last;
    }
    if (const void* cut = ::memrchr(piece.data(), '\n', before))
      line_start = offset + static_cast<std::size_t>(static_cast<const char*>(cut) - piece.data()) + 1;
  }
  if (!met) return std::nullopt;
  const std::uint64_t start = line_start.value_or(0);
  std::string line;
  if (line_end <= offset + piece.size()) {
    line.assign(piece, static_cast<std::size_t>(start - offset), static_cast<std::size_t>(line_end - start));
  } else if (!read_at(fd, line, start, static_cast<std::size_t>(line_end - start))) {
    return std::nullopt;
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace

const json::Record<AuditEntry>& json_codec(json::Tag<AuditEntry>) {
  static const auto codec = json::record<AuditEntry>("Entry")
                                .field("at", &AuditEntry::at)
                                .field("session", &AuditEntry::session)
                                .field("label", &AuditEntry::label)
                                .field("tool", &AuditEntry::tool)
                                .field("repository", &AuditEntry::repository)
                                .field("verdict", &AuditEntry::verdict)
                                .field("words", &AuditEntry::words)
                                .field("prev", &AuditEntry::prev)
                                .field("hash", &AuditEntry::hash)
                                .array_form();
  return codec;
}

AuditEntry new_audit_entry(std::string session, std::string label, std::string tool, std::string repository,
                           std::string verdict) {
  AuditEntry entry;
  entry.at = now_secs();
  entry.session = std::move(session);
  entry.label = std::move(label);
  entry.tool = std::move(tool);
  entry.repository = std::move(repository);
  entry.verdict = std::move(verdict);
  return entry;
}

std::string serialize_audit_entry(const AuditEntry& entry) { return json::write_text(entry); }

std::string last_audit_hash(const std::filesystem::path& file) {
  // Never through a link, and without waiting: a named pipe at the name would hold the open (and
  // the program-wide audit lock with it) until a writer came.
  const auto fd = morvik::fs::open_file(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::string(k_genesis);
  struct stat info {};
  std::string answer(k_genesis);
  if (::fstat(fd->get(), &info) == 0 && S_ISREG(info.st_mode)) {
    if (auto line = last_non_blank_line(fd->get(), static_cast<std::uint64_t>(info.st_size)))
      answer = hash_of_line(*line);
  }
  return answer;
}

void append_audit_entry(const std::filesystem::path& folder, AuditEntry entry) {
  std::lock_guard<std::mutex> guard(audit_lock());
  const std::filesystem::path path = folder / "audit.jsonl";
  // Before its last entry is read: the chain is not linked to a line of the other name's file, and
  // the entry begins a log of one name.
  (void)morvik::fs::set_aside_second_name(path, "audit");
  entry.prev = last_audit_hash(path);
  entry.hash.clear();
  entry.hash = crypto::sha256_hex(serialize_audit_entry(entry));
  std::string line = serialize_audit_entry(entry) + "\n";

  // A last line left without its line feed (a write cut short) keeps its bytes and stays a line of
  // its own; the new entry is never glued to it.
  if (auto appended = morvik::fs::append_to_file(path, line, {.own_line = true}); !appended) {
    std::fprintf(stderr, "audit: not written to %s: %s\n", text::lossy_utf8(path.native()).c_str(),
                 appended.error().reason.c_str());
  }
}

}  // namespace morvik::ide
