#pragma once
// An editor's Save binds to what the editor opened. A file the person may also change in their own
// editor is read with a mark of its bytes; Save hands that mark back, and when the file on disk is
// no longer those bytes nothing is written and the person is told, their text left in the editor.

#include <expected>
#include <string>
#include <string_view>

#include "common/fs/read_file.hpp"

namespace morvik::ide {

// The mark an editor keeps of the bytes it opened: their SHA-256 in lower-case hexadecimal. Pure.
std::string opened_mark(std::string_view bytes);

// The mark of an editor that opened no file, one that was not there yet.
inline constexpr std::string_view k_opened_no_file = "";

// Whether a Save may write over `now`, the file as it is read at the Save, for an editor that
// opened `opened` (a mark of `opened_mark`, or `k_opened_no_file`). Fails, naming `rel`, with
// "{rel} changed on disk since you opened it here, …", "{rel} was deleted since you opened it
// here, …" or "{rel} is already there, …", each saying that nothing was saved and that the text is
// still in the editor. A file that cannot be read now (too large, not text) counts as changed. Pure.
std::expected<void, std::string> check_as_opened(const std::expected<std::string, fs::ReadError>& now,
                                                 std::string_view rel, std::string_view opened);

}  // namespace morvik::ide
