#include "ide/events/audit_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/clock.hpp"
#include "common/crypto/sha256.hpp"
#include "common/fs/append.hpp"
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

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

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
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::string(k_genesis);
  struct stat info {};
  std::string answer(k_genesis);
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Read a window from the end, doubling it until it holds the whole last non-blank line.
    std::uint64_t window = 8192;
    std::string tail;
    for (;;) {
      const std::uint64_t length = std::min(window, size);
      const std::uint64_t start = size - length;
      if (!read_at(fd, tail, start, static_cast<std::size_t>(length))) break;
      std::string_view rest = tail;
      bool need_more = false;
      bool found = false;
      while (!rest.empty()) {
        const auto cut = rest.rfind('\n', rest.size() - 1);
        const std::size_t line_start = cut == std::string_view::npos ? 0 : cut + 1;
        std::string_view line = rest.substr(line_start);
        rest = rest.substr(0, cut == std::string_view::npos ? 0 : cut);
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (blank(line)) continue;
        if (cut == std::string_view::npos && start > 0) {
          need_more = true;
          break;
        }
        answer = hash_of_line(line);
        found = true;
        break;
      }
      if (found || !need_more) break;
      window *= 2;
    }
  }
  ::close(fd);
  return answer;
}

void append_audit_entry(const std::filesystem::path& folder, AuditEntry entry) {
  std::lock_guard<std::mutex> guard(audit_lock());
  const std::filesystem::path path = folder / "audit.jsonl";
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
