#pragma once
// Writing a file whole, so that readers and a crash at any moment see either the old file or the
// new one, never a torn one.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

// Writes `bytes` as the whole of `target` through a temporary sibling (state.json is written
// through state.<mark>.part, the mark unique to this write), flushed to the disk and then renamed
// over the target; missing folders are made first. On failure the target is untouched and the
// sibling removed, and the error is one of:
// - "a file needs a folder" (an empty target or a root);
// - "{folder} could not be made ({error}).";
// - "{file} could not be written ({error})." naming the temporary sibling when writing it failed,
//   or the target when replacing it failed.
// Safe from any thread; writes of one target from several threads never corrupt it, and callers
// that care which write lands last serialise them themselves.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace morvik::ide
