/*
 * Turns a look run's report into kept pictures, and pictures into data addresses for the window.
 * approve_look_report reads report.json, checks where each changed shot wants its picture kept,
 * and copies the fresh one there, shot by shot, stopping at the first failure. read_shown_picture
 * resolves a path and encodes the file only when it lies in a known picture place. Both compare
 * paths after links are resolved, through canonical_text, so that a link inside an accepted folder
 * is judged by where it leads.
 */
#include "ide/look/look_approval.hpp"

#include <optional>

#include "common/crypto/base64.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/look/look_config.hpp"

namespace morvik::ide {

namespace {

namespace sfs = std::filesystem;

// A fresh picture is read whole to be kept; past this it is not a picture of a page.
constexpr std::uint64_t k_kept_picture_limit = std::uint64_t{512} << 20;

const std::string k_gone = "That check is gone; check the look again.";
const std::string k_not_shown = "The IDE shows only the pictures it made or keeps.";

// report.json as approving reads it: every key the look run writes, in any layout.
struct ReportShot {
  // Approving uses `state`, `now` and `keeps`. The other keys are read as well, and those not
  // marked optional must be present or the whole report is refused; `outside`, `approved` and
  // `marked` may be absent or null.
  std::string page;
  Size size;
  std::string state;
  std::uint64_t pixels = 0;
  std::optional<std::uint64_t> outside;
  bool resized = false;
  std::string now;
  std::optional<std::string> approved;
  std::optional<std::string> marked;
  std::string keeps;
};
const json::Record<ReportShot>& json_codec(json::Tag<ReportShot>) {
  static const auto codec = json::record<ReportShot>("Shot")
                                .field("page", &ReportShot::page)
                                .field("size", &ReportShot::size)
                                .field("state", &ReportShot::state)
                                .field("pixels", &ReportShot::pixels)
                                .field("outside", &ReportShot::outside, json::optional)
                                .field("resized", &ReportShot::resized)
                                .field("now", &ReportShot::now)
                                .field("approved", &ReportShot::approved, json::optional)
                                .field("marked", &ReportShot::marked, json::optional)
                                .field("keeps", &ReportShot::keeps);
  return codec;
}

// `dir` is the checkout the pictures are written under. `id` and `repository` must be present, but
// the report is found by the names the caller passes.
struct ReportFile {
  std::string id;
  std::string repository;
  std::string dir;
  std::vector<ReportShot> shots;
  bool passes = false;
  std::string summary;
};
const json::Record<ReportFile>& json_codec(json::Tag<ReportFile>) {
  static const auto codec = json::record<ReportFile>("Report")
                                .field("id", &ReportFile::id)
                                .field("repository", &ReportFile::repository)
                                .field("dir", &ReportFile::dir)
                                .field("shots", &ReportFile::shots)
                                .field("passes", &ReportFile::passes)
                                .field("summary", &ReportFile::summary);
  return codec;
}

// The picture's file name inside design/look, when `keeps` is "design/look/{name}.png" with a name
// that is one plain part.
std::optional<std::string> kept_name(std::string_view keeps) {
  constexpr std::string_view folder = "design/look/";
  if (!keeps.starts_with(folder)) return std::nullopt;
  const std::string_view name = keeps.substr(folder.size());
  if (!is_plain_name_part(name) || !name.ends_with(".png") || name.size() == 4) return std::nullopt;
  return std::string(name);
}

// canonical needs the path to exist, so none means missing as well as unreadable; callers must
// create a folder before asking for it.
std::optional<std::string> canonical_text(const sfs::path& path) {
  std::error_code ec;
  const sfs::path resolved = sfs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved.string();
}

// The extension a picture place accepts: what follows the last "." of the name, not its first.
bool is_png_name(const std::string& name) {
  // Case counts: "a.b.png" passes and "a.PNG" doesn't. A name that is just ".png" has its dot at 0
  // and so no extension.
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "png";
}

}  // namespace

std::expected<std::vector<std::string>, std::string> approve_look_report(const sfs::path& data_folder,
                                                                         const std::string& repository,
                                                                         const std::string& report) {
  // A name that is not one part of a file name names no report folder of the data folder.
  if (!is_plain_name_part(repository) || !is_plain_name_part(report)) return std::unexpected(k_gone);
  auto bytes = fs::read_state_file(data_folder / "look" / repository / report / "report.json", fs::k_state_file_limit);
  if (!bytes) return std::unexpected(k_gone);
  auto read = json::read_text<ReportFile>(*bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  std::vector<std::string> kept;
  const sfs::path dir = read->dir;
  for (const ReportShot& shot : read->shots) {
    // A shot that is the same needs no copy, and its `keeps` isn't looked at. When all shots are
    // the same, no folder is made and the answer is an empty list.
    if (shot.state == "same") continue;
    // Checked shot by shot, so pictures of earlier shots are already written when a later `keeps`
    // is refused; hence "nothing more" in the sentence.
    const auto name = kept_name(shot.keeps);
    if (!name)
      return std::unexpected("The report asks to keep a picture at " + shot.keeps +
                             ", which is not a picture's place in design/look, so nothing more was approved.");
    const sfs::path folder = dir / "design" / "look";
    const sfs::path destination = folder / *name;
    std::error_code ec;
    sfs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    // design/look is the repository's: a link there must not carry the picture out of the checkout.
    const auto resolved_folder = canonical_text(folder);
    // `dir` is resolved too: when the checkout is itself reached through a link, comparing a
    // resolved folder with an unresolved one would refuse a good place.
    const auto resolved_dir = canonical_text(dir);
    if (!resolved_folder || !resolved_dir || !fs::is_inside(*resolved_folder, *resolved_dir))
      return std::unexpected("could not write " + text::path_text(destination) + " (design/look leads outside " +
                             text::path_text(dir) + ")");
    auto picture = fs::read_state_bytes(shot.now, k_kept_picture_limit);
    if (!picture) {
      // Only a missing picture gets a sentence of its own, as the likely case of a run folder
      // cleared since; other failures carry the reader's reason, such as a picture past the limit.
      const std::string why = picture.error().kind == fs::ReadError::Kind::missing
                                  ? "the fresh picture " + text::path_text(shot.now) + " is gone"
                                  : picture.error().reason;
      return std::unexpected("could not write " + text::path_text(destination) + " (" + why + ")");
    }
    if (auto written = fs::write_file_atomic(destination, *picture); !written)
      return std::unexpected("could not write " + text::path_text(destination) + " (" +
                             written.error().error.message() + ")");
    kept.push_back(shot.keeps);
  }
  return kept;
}

std::expected<std::string, std::string> read_shown_picture(const sfs::path& data_folder,
                                                           const std::vector<sfs::path>& checkouts,
                                                           const std::string& path) {
  // Resolving comes first, so a path that doesn't exist answers "gone" wherever it points, and no
  // ".." or link is left when the places are compared.
  const auto resolved = canonical_text(path);
  if (!resolved) return std::unexpected(std::string("That picture is gone."));
  bool placed = false;
  for (const char* place : {"look", "pictures"})
    if (const auto folder = canonical_text(data_folder / place); folder && fs::is_inside(*resolved, *folder))
      placed = true;
  // A checkout without design/look resolves to none and simply doesn't match; the search ends at
  // the first place that holds the picture.
  for (const sfs::path& checkout : checkouts) {
    if (placed) break;
    // The approved pictures of a checkout the projects know, when design/look stays inside it.
    const auto root = canonical_text(checkout);
    const auto folder = canonical_text(checkout / "design" / "look");
    // Two steps: design/look must stay inside its checkout, and the picture inside design/look.
    // With the second alone, a design/look linked elsewhere would open that whole folder to the
    // window.
    placed = root && folder && fs::is_inside(*folder, *root) && fs::is_inside(*resolved, *folder);
  }
  // The extension is that of the resolved file, so a link named x.png to a text file is refused.
  if (!placed || !is_png_name(sfs::path(*resolved).filename().string())) return std::unexpected(k_not_shown);
  // Reads the resolved path, the same one the places were compared with, rather than the path as
  // given.
  auto bytes = fs::read_file(*resolved, k_shown_picture_limit);
  if (!bytes) return std::unexpected(bytes.error().reason);
  // Base64 turns 3 bytes into 4 characters, so a picture at the 64 MiB limit becomes about 85 MiB
  // of text.
  return "data:image/png;base64," + crypto::base64_encode(*bytes);
}

}  // namespace morvik::ide
