// Feeds arbitrary bytes to the import scan as the text of a module inside a scratch repository.
// Whatever the bytes, the scan ends within its budget, and whatever it reports missing lies inside
// the repository; a crash, a hang or a report outside is a fault.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/setup/import_scan.hpp"
#include "engine/core/setup/kit_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path repository = [] {
    fs::path p = fs::temp_directory_path() / ("morvik-import-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p / "tools" / "brain");
    std::ofstream(p / "tools" / "brain" / "present.mjs") << "export const x = 1;\n";
    return p;
  }();
  const fs::path entry = repository / "tools" / "brain" / "entry.mjs";
  std::ofstream(entry, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  (void)morvik::engine::strip_comments(std::string(reinterpret_cast<const char*>(data), size));
  const morvik::engine::ImportScan scan = morvik::engine::unresolved_imports(entry.native(), repository.native(), 8);
  for (const auto* missing : {&scan.static_missing, &scan.dynamic_missing})
    if (*missing && morvik::engine::escapes_repository(morvik::engine::relative_path(repository.native(), **missing)))
      __builtin_trap();
  return 0;
}
