// Feeds arbitrary bytes to the audit log as its last line. Nothing may crash, the append must link
// to the line's hash when the line reads as an entry and to "genesis" otherwise, and the new line
// must read back as an entry whose hash is that of its own text with the hash emptied.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "common/crypto/sha256.hpp"
#include "common/json/read.hpp"
#include "ide/events/audit_log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  static const std::filesystem::path folder = [] {
    auto made = std::filesystem::temp_directory_path() / ("audit-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(folder / "audit.jsonl", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string linked = last_audit_hash(folder / "audit.jsonl");
  append_audit_entry(folder, new_audit_entry("s", "l", "(any tool)", "", "v"));
  std::ifstream in(folder / "audit.jsonl", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() < bytes.size() + 1 || text.compare(0, bytes.size(), bytes) != 0) std::abort();
  std::string line = text.substr(bytes.size(), text.size() - bytes.size() - 1);
  if (!bytes.empty() && !bytes.ends_with('\n')) {
    if (!line.starts_with('\n')) std::abort();
    line.erase(0, 1);
  }
  auto entry = morvik::json::read_text<AuditEntry>(line);
  if (!entry || entry->prev != linked) std::abort();
  AuditEntry emptied = *entry;
  emptied.hash.clear();
  if (entry->hash != morvik::crypto::sha256_hex(serialize_audit_entry(emptied))) std::abort();
  return 0;
}
