/*
 * Writes a process's id and start time into a folder name and later reads them back to tell
 * whether that process still runs. Both halves rely on the same dash-separated layout, so a change
 * to how the name is built must be matched in the parsing.
 */
#include "platform/own_temp.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/text/os_error.hpp"
#include "platform/process_table.hpp"

namespace morvik::platform {
namespace {

struct Mark {
  std::uint32_t pid = 0;
  std::uint64_t started = 0;
};

// Takes the digits up to the next dash and moves `rest` past it. The dash is required, so a name
// cut off after its number is refused, as are an empty field, stray characters and a value too
// large for `N`.
template <class N>
bool read_number(std::string_view& rest, N& out) {
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, out);
  if (error != std::errc() || end != rest.data() + dash) return false;
  rest.remove_prefix(dash + 1);
  return true;
}

// "morvik-ide-{purpose}-{pid}-{started}-{rest}", the prefix in any letter case.
std::optional<Mark> read_mark(std::string_view name) {
  if (name.size() < k_own_temp_prefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < k_own_temp_prefix.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != k_own_temp_prefix[i]) return std::nullopt;
  }
  std::string_view rest = name.substr(k_own_temp_prefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(dash + 1);
  Mark mark;
  // Order matters, since each call consumes its field from `rest`.
  if (!read_number(rest, mark.pid) || !read_number(rest, mark.started) || mark.pid == 0 || mark.started == 0)
    return std::nullopt;
  return mark;
}

}  // namespace

std::expected<std::filesystem::path, std::string> make_own_temp_folder(const std::filesystem::path& parent,
                                                                       std::string_view purpose) {
  std::string name(k_own_temp_prefix);
  // Dropping dashes here keeps the purpose one field, as read_mark skips only to the first dash
  // after the prefix: "te-st" becomes "test".
  for (char c : purpose)
    if (c >= 'a' && c <= 'z') name += c;
  const auto self = read_process(static_cast<std::uint32_t>(::getpid()));
  name += "-" + std::to_string(::getpid()) + "-" + std::to_string(self ? self->started : 0) + "-XXXXXX";
  std::string pattern = (parent / name).string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected("a temporary folder could not be made in " + parent.string() + " (" +
                           text::os_error_text(errno) + ")");
  return std::filesystem::path(pattern);
}

std::optional<std::uint32_t> own_temp_holder(std::string_view name) {
  const auto mark = read_mark(name);
  if (!mark) return std::nullopt;
  const auto now = read_process(mark->pid);
  // The start time tells the marked process from a later one given the same id.
  if (!now || !now->alive() || now->started != mark->started) return std::nullopt;
  return mark->pid;
}

}  // namespace morvik::platform
