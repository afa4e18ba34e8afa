/*
 * Describes a path as an attachment and stores pasted data as a file that is then described the
 * same way. save_attachment() decodes and checks the data before it touches the disk, opens the
 * attachments folder, writes the ignore file and then the paste, and hands the stored path to
 * describe_attachment(). That function picks the kind, builds the preview of a small picture and
 * has mention_of() write the reference. Failures come back as sentences for the user, and nothing
 * is kept in memory between calls but constants.
 */
#include "ide/transcripts/attachments.hpp"

#include <algorithm>
#include <array>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/file_view.hpp"
#include "platform/folder_below.hpp"

namespace morvik::ide {

const json::Record<Attachment>& json_codec(json::Tag<Attachment>) {
  static const auto codec = json::Record<Attachment>("Attachment")
                                .field("kind", &Attachment::kind)
                                .field("name", &Attachment::name)
                                .field("path", &Attachment::path)
                                .field("mention", &Attachment::mention)
                                .field("preview", &Attachment::preview, json::optional | json::omit_empty);
  return codec;
}

namespace {

// 5 × 1,048,576 bytes, measured on the picture file before it is encoded as Base64.
constexpr std::uint64_t k_preview_limit = 5'242'880;
// 20 × 1,048,576 bytes, measured on the decoded paste, not on its longer Base64 text.
constexpr std::uint64_t k_paste_limit = 20'971'520;

// The text after the last dot of a file name; none for a name whose only dot leads it, for "..",
// and for an empty extension.
std::optional<std::string> extension_of(std::string_view name) {
  // "a.tar.gz" gives "gz" and ".png" gives nothing. The case is kept, so callers lower it before
  // comparing.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !text::is_valid_utf8(ext)) return std::nullopt;
  return std::string(ext);
}

bool is_picture(const std::string& lower) {
  static constexpr std::array<std::string_view, 6> pictures = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  return std::find(pictures.begin(), pictures.end(), lower) != pictures.end();
}

std::string mention_of(std::string_view working_folder, std::string_view path, bool folder) {
  std::string reference(path);
  // The working folder itself keeps its full path, as a relative one would be empty.
  if (fs::is_inside(path, working_folder) && !fs::same_path_key(path, working_folder)) {
    const std::string key = fs::path_key(path);
    const std::string base = fs::path_key(working_folder);
    // Cuts the folder and the separator after it: for "/w" and "/w/src/a.cpp" the base has 2
    // characters, so the text from index 3 on is left, "src/a.cpp".
    reference = key.substr(base.empty() ? 0 : base.size() + 1);
  }
  std::replace(reference.begin(), reference.end(), '\\', '/');
  if (folder && !reference.ends_with('/')) reference.push_back('/');
  // Only a space calls for quotes; a tab in the name leaves the mention bare.
  if (reference.find(' ') != std::string::npos) return "@\"" + reference + "\"";
  return "@" + reference;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with its padding required.
std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes here and decodes to nothing, which save_attachment() reports as an empty
  // paste rather than an unreadable one.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is taken only in the last group, in its fourth place, or in its third when the
      // fourth is padding too. Anywhere else "=" goes on to base64_value(), gets -1 and refuses
      // the whole text.
      if (c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || (v[k] = base64_value(c)) < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits, which are three bytes. "aGk=" gives 26, 6, 36 and 0, so n is
    // 0x686900; with one pad the last byte is dropped and "hi" is left.
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

std::string could_not_keep(const std::error_code& error) {
  return "Could not keep the paste: " + text::os_error_text(error);
}

}  // namespace

std::expected<Attachment, std::string> describe_attachment(const std::filesystem::path& working_folder,
                                                           const std::filesystem::path& path) {
  const std::string path_text = text::lossy_utf8(path.native());
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A path whose status can't be read is reported just like a missing one. The status follows
  // symbolic links, so a link to a folder is described as a folder.
  if (ec || !std::filesystem::exists(status)) return std::unexpected(path_text + " is not there.");
  Attachment a;
  const bool folder = std::filesystem::is_directory(status);
  a.kind = "file";
  if (folder) {
    // Folders are settled before the extension is looked at, so a folder named "pics.png" is not
    // taken for a picture.
    a.kind = "folder";
  } else if (auto ext = extension_of(path.filename().native()); ext && is_picture(text::ascii_lower(*ext))) {
    a.kind = "image";
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked first so that a large picture isn't read for nothing, and the read
    // carries the same limit because the file may grow in between. If either step fails the
    // attachment stays an image, without a preview.
    if (!ec && size <= k_preview_limit)
      if (auto bytes = fs::read_file(path, k_preview_limit)) {
        std::string media = text::ascii_lower(*ext);
        // The registered media type is image/jpeg; there is no image/jpg.
        if (media == "jpg") media = "jpeg";
        a.preview = "data:image/" + media + ";base64," + base64_encode(*bytes);
      }
  }
  const std::string_view last = fs::last_component(path_text);
  a.name = last.empty() ? path_text : std::string(last);
  a.path = path_text;
  a.mention = mention_of(text::lossy_utf8(working_folder.native()), path_text, folder);
  return a;
}

// Works on characters, not bytes, so "ü" becomes one "-" rather than two. No slash can survive,
// which keeps the result a single file name, and the trimming means it can't begin with a dot.
std::string clean_paste_name(std::string_view name) {
  std::string clean;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = text::decode_utf8_at(name, i);
    const char32_t v = c.value;
    const bool keep = (v >= U'a' && v <= U'z') || (v >= U'A' && v <= U'Z') || (v >= U'0' && v <= U'9') || v == U'-' ||
                      v == U'.' || v == U'_';
    clean.push_back(keep ? static_cast<char>(v) : '-');
    i += c.length;
  }
  const auto first = clean.find_first_not_of("-.");
  if (first == std::string::npos) return "pasted";
  const auto last = clean.find_last_not_of("-.");
  return clean.substr(first, last - first + 1);
}

std::expected<Attachment, std::string> save_attachment(const std::filesystem::path& working_folder,
                                                       std::string_view name, std::string_view data,
                                                       std::uint64_t now_ms) {
  // Base64 has no comma in its alphabet, so what follows the last one is the data whatever the
  // data URL's header holds. Without a comma the text is taken whole.
  if (const auto comma = data.rfind(','); comma != std::string_view::npos) data.remove_prefix(comma + 1);
  const auto bytes = decode_base64(data);
  if (!bytes) return std::unexpected(std::string("That paste could not be read."));
  if (bytes->empty()) return std::unexpected(std::string("That paste was empty."));
  if (bytes->size() > k_paste_limit)
    return std::unexpected("That is " + std::to_string(bytes->size() / 1'048'576) +
                           " MB; a paste can be up to 20 MB. Drop the file on the message instead.");
  static const std::array<std::string, 2> parts = {".morvik", "attachments"};
  auto folder = platform::open_folder_below(working_folder, parts);
  if (!folder) return std::unexpected(could_not_keep(folder.error()));
  // Written before the paste, so that git never sees the paste without the rule that ignores it.
  // An existing file is kept, with whatever it says.
  if (auto ignore = platform::write_file_in(*folder, ".gitignore", "*\n", platform::Existing::keep); !ignore)
    return std::unexpected(could_not_keep(ignore.error()));
  const std::string clean = clean_paste_name(name);
  // The time keeps pastes of the same name apart; two with the same clean name in the same
  // millisecond share a file, and the later replaces the earlier.
  const std::string stored = std::to_string(now_ms) + "-" + clean;
  if (auto written = platform::write_file_in(*folder, stored, *bytes, platform::Existing::replace); !written)
    return std::unexpected(could_not_keep(written.error()));
  auto described = describe_attachment(working_folder, working_folder / ".morvik" / "attachments" / stored);
  if (!described) return described;
  // The description took its name from the stored file, "1234-a.png"; the interface gets "a.png",
  // while path and mention keep the stored name.
  described->name = clean;
  return described;
}

std::expected<void, std::string> start_voice_typing() {
  return std::unexpected(std::string(
      "Voice typing can't be started from here on this system: it has no key that opens dictation. Use your desktop's "
      "own dictation, if it has one, with the message box selected."));
}

}  // namespace morvik::ide
