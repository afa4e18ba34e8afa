#pragma once
// Following a script's relative module imports through the repository without running anything:
// the first missing module loaded before the first statement runs (a static import, so the command
// fails on start-up) and the first missing module a literal dynamic import loads while running.
// Comments are blanked first, so an import quoted in an explanation is never taken for code. Only
// modules inside the repository are read or reported; each file is read once, regular files only,
// at most 4 MiB, never waited on. Paths are texts, resolved and compared lexically by the kit's path
// text operations.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::engine {

struct ImportScan {
  std::optional<std::string> static_missing, dynamic_missing;
};

// What the files of one reading of the repository import and which modules exist, each file read and
// each module looked up once however many scans meet it. One cache serves one repository for one
// reading (the wiring of all fifteen keys), never a later one. Not safe to share between threads.
class ImportCache {
 public:
  ImportCache();
  ~ImportCache();
  ImportCache(const ImportCache&) = delete;
  ImportCache& operator=(const ImportCache&) = delete;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Whether anything stands at the path text, links followed; a text holding a NUL names nothing.
// Asked of the file system once per path and cache.
bool path_exists(ImportCache& cache, std::string_view path);

// The text with block comments removed and every line that starts with "//" or "*" emptied.
std::string strip_comments(std::string_view text);

// The scan from the file `entry`, taking at most `budget` files from its queue; the folder
// `repository` bounds what is followed. A file that cannot be read counts as a missing static module,
// the entry included, and so does a module whose path holds a NUL, which no file can be named.
ImportScan unresolved_imports(std::string_view entry, std::string_view repository, std::size_t budget = 400,
                              ImportCache* cache = nullptr);

}  // namespace morvik::engine
