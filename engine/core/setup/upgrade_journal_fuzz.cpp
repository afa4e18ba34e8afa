// Feeds arbitrary bytes to the reader of the upgrade journal as if an interrupted upgrade had left them
// in tools/brain/.upgrade-journal.json, beside two kit files. Whatever the bytes, a journal file is
// always an upgrade left pending, told as finish, resume, ambiguous or unreadable-journal, and only a
// journal that could be judged carries the versions it names. A crash, a hang, a sanitizer report or
// another answer is a fault.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs/write_atomic.hpp"
#include "engine/core/setup/kit_readings.hpp"

namespace {

// A repository of its own for this process, made once: tools/brain/ with two files a journal may name.
const std::filesystem::path& repository() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path at =
        std::filesystem::temp_directory_path() / ("morvik-journal-fuzz-" + std::to_string(::getpid()));
    (void)morvik::fs::write_file_atomic(at / "tools" / "brain" / "a.mjs", "export const a = 1;\n");
    (void)morvik::fs::write_file_atomic(at / "tools" / "brain" / "b.json", "{}\r\n");
    return at;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!fs::write_file_atomic(repository() / "tools" / "brain" / ".upgrade-journal.json", bytes)) return 0;
  const engine::PendingUpgrade pending = engine::interrupted_upgrade_status(repository());
  if (!pending.pending) __builtin_trap();
  const std::string& kind = pending.kind;
  if (kind != "finish" && kind != "resume" && kind != "ambiguous" && kind != "unreadable-journal") __builtin_trap();
  if (kind == "unreadable-journal" && (pending.from || pending.to)) __builtin_trap();
  return 0;
}
