#pragma once
// Moving files to new names without ever replacing what stands there: a store's file that cannot be
// used, out of the way of the store's next write; a full log, into its series. Below an own folder
// nothing is moved, copied or looked at through a link on the way (the error is then
// `link_on_the_way()`). Safe from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace morvik::fs {

// Renames `file` (a file, or whatever else stands at its name) to the first free name among
// "{name}.unreadable", "{stem}-2{extension}.unreadable", "{stem}-3{extension}.unreadable", …
// (accounts.json: accounts.json.unreadable, then accounts-2.json.unreadable), never replacing an
// earlier one. Answers the new path, or the system's error when the rename failed (the file is
// then where it was).
std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& file);

// For a store about to write `file` whole over what it could not read (`reason` says why, as a
// fragment for parentheses): moves the file aside first and answers the sentence that says so,
// "{file} could not be read ({reason}); it is kept as {aside}.", or, when it could not be moved,
// the refusal "{file} could not be read ({reason}) nor set aside ({error}), so it is not written
// over." (the store must then not write), or, when a link on the way keeps it where it is,
// "{file} could not be read ({reason}), so it is not written over.". Paths are written with bytes
// that are not UTF-8 replaced.
std::expected<std::string, std::string> set_aside_before_writing(const std::filesystem::path& file,
                                                                 std::string_view reason);

// The same for a store that read `file` before writing it: `unread` is why the reading failed (none
// when it read or the file was missing, and then nothing is done). The sentence is said on standard
// error after "{store}: "; the refusal is answered, and the store must then not write.
std::expected<void, std::string> set_aside_unread(const std::filesystem::path& file,
                                                  const std::optional<std::string>& unread, std::string_view store);
// The same with the store's reading itself: set aside when it failed.
template <class T>
std::expected<void, std::string> set_aside_unread(const std::filesystem::path& file,
                                                  const std::expected<T, std::string>& read, std::string_view store) {
  return set_aside_unread(file, read ? std::nullopt : std::optional<std::string>(read.error()), store);
}

// Writes `bytes` (what `file` held when it was read) to the first free name of the same series,
// leaving `file` where it is: for a store's file some of whose entries could not be read, before the
// store writes it again without them. A copy of the series that already holds exactly these bytes
// is answered instead of making another, so the same bad file met at every start is kept once.
// Answers the copy's path, or the system's error (no copy is then left behind).
std::expected<std::filesystem::path, std::error_code> copy_aside(const std::filesystem::path& file,
                                                                 std::string_view bytes);

// Renames `from` to `to` unless something stands at `to` (then EEXIST, and nothing moves); answers
// the system's error, none on success.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace morvik::fs
