/*
 * Reads one file beneath a folder and sorts it into text, image, binary or large for the viewer.
 * `read_file_view` first lets `resolve_inside_folder` judge the path, then reaches the file again
 * through descriptors, and reads only from those. The extension picks the size limit before any
 * byte is read; the bytes then decide between text and binary. `file_view_json` turns the finished
 * view into JSON.
 */
#include "ide/files/file_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "common/fs/read_file.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/file_roots.hpp"
#include "ide/files/opened_file.hpp"
#include "platform/beneath.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::string cannot_be_read(std::string_view rel, const std::error_code& error) {
  return std::string(rel) + " cannot be read (" + text::os_error_text(error) + ")";
}

}  // namespace

std::optional<std::string_view> picture_media_type(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> k_pictures{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
  }};
  // `extension` treats a name that only starts with a dot as having none, so ".png" is no picture,
  // while "photo.JPG" matches ".jpg" after lowering.
  const std::string extension = text::ascii_lower(stdfs::path(std::string(file_name)).extension().native());
  for (const auto& [suffix, type] : k_pictures) {
    if (extension == suffix) return type;
  }
  return std::nullopt;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The cast to an unsigned byte comes first because `char` may be signed, and a byte such as
    // 0xFF would otherwise spread ones over the higher bits. "foo" packs to 0x666F6F, whose
    // six-bit groups 25, 38, 61 and 47 give "Zm9v".
    const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += {k_alphabet[n >> 18], k_alphabet[(n >> 12) & 63], k_alphabet[(n >> 6) & 63], k_alphabet[n & 63]};
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One or two bytes are left, padded with zero bits: "f" gives "Zg==" and "fo" gives "Zm8=".
    std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += {k_alphabet[n >> 18], k_alphabet[(n >> 12) & 63], rest == 2 ? k_alphabet[(n >> 6) & 63] : '=', '='};
  }
  return out;
}

std::expected<FileView, std::string> read_file_view(std::string_view folder, std::string_view rel,
                                                    std::vector<std::string> writers) {
  auto path = resolve_inside_folder(folder, rel);
  if (!path) return std::unexpected(std::move(path.error()));

  // The file is opened beneath the folder in the same step that finds it, so a link swapped in since
  // the check above cannot lead the read elsewhere; only a regular file is then opened for reading.
  const auto folder_fd = platform::open_folder(std::string(folder));
  if (!folder_fd) return std::unexpected(cannot_be_read(rel, folder_fd.error()));
  const auto file =
      platform::open_beneath(*folder_fd, rel.substr(std::min(rel.find_first_not_of('/'), rel.size())), O_PATH);
  if (!file) {
    if (platform::leads_out(file.error())) return std::unexpected(std::string(rel) + " leads outside the folder");
    return std::unexpected(cannot_be_read(rel, file.error()));
  }
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return std::unexpected(cannot_be_read(rel, {errno, std::generic_category()}));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(rel) + " is a folder");
  const auto size = static_cast<std::uint64_t>(info.st_size);

  FileView view;
  view.rel = std::string(rel.substr(std::min(rel.find_first_not_of('/'), rel.size())));
  view.size = size;
  view.writers = std::move(writers);

  const auto media_type = picture_media_type(path->filename().native());
  const std::uint64_t limit = media_type ? k_picture_limit : k_text_limit;
  if (!S_ISREG(info.st_mode)) return std::unexpected(view.rel + " cannot be read (not a regular file)");
  // A file of exactly the limit is still read. A large view carries the size but no text, picture
  // or mark.
  if (size > limit) {
    view.kind = "large";
    return view;
  }
  const auto readable = platform::reopen_regular_for_reading(*file);
  if (!readable) return std::unexpected(cannot_be_read(view.rel, readable.error()));
  // Past the limit (also when it grew past it since it was looked at), the file is only named large.
  auto bytes = morvik::fs::read_descriptor(readable->get(), *path, limit);
  if (!bytes) {
    if (bytes.error().kind != morvik::fs::ReadError::Kind::too_large) {
      return std::unexpected(view.rel + " cannot be read (" + bytes.error().reason + ")");
    }
    view.kind = "large";
    return view;
  }

  view.sha256 = opened_mark(*bytes);
  if (media_type) {
    // The extension alone makes it an image; the bytes are not examined.
    view.kind = "image";
    view.data_url = "data:" + std::string(*media_type) + ";base64," + base64_encode(*bytes);
  } else if (std::string_view(*bytes).substr(0, 8000).find('\0') != std::string_view::npos ||
             !text::is_valid_utf8(*bytes)) {
    // The window covers offsets 0 to 7999, so a first NUL at offset 8000 leaves the file text if
    // it is valid UTF-8.
    view.kind = "binary";
  } else {
    view.kind = "text";
    // Moving the bytes out has to follow the mark and the checks, which still read them.
    view.text = std::move(*bytes);
  }
  return view;
}

nlohmann::ordered_json file_view_json(const FileView& view) {
  // The ordered type keeps keys as inserted, so the lines below fix the order in the output.
  nlohmann::ordered_json out;
  out["rel"] = view.rel;
  out["size"] = view.size;
  out["kind"] = view.kind;
  out["text"] = view.text ? nlohmann::ordered_json(*view.text) : nlohmann::ordered_json(nullptr);
  out["dataUrl"] = view.data_url ? nlohmann::ordered_json(*view.data_url) : nlohmann::ordered_json(nullptr);
  out["writers"] = view.writers;
  out["sha256"] = view.sha256 ? nlohmann::ordered_json(*view.sha256) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace morvik::ide
