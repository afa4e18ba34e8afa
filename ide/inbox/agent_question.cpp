/*
 * Turns an agent's answers, bases, pictures and proposed acts into card content. Answers and bases
 * are read by JSON codecs built on first use; pictures are copied under their numbers into a
 * folder opened once, and the first failure ends the copying with a text naming the picture. An
 * act takes two store calls: `ask_person_about_act` adds a card worded by `act_question`, then
 * uses the new card's id to attach the act.
 */
#include "ide/inbox/agent_question.hpp"

#include <fcntl.h>

#include <cstring>

#include "common/fs/read_file.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/folder_below.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::ide {
namespace {

std::string picture_failure(std::size_t n, std::string_view why) {
  return "picture " + std::to_string(n) + " could not be kept (" + std::string(why) + ")";
}

// The order of the fields is also the order of the array form, so moving one would change what an
// [id, label, consequence] array means.
const json::Record<CardOption>& offered_option_parts() {
  static const auto codec = json::record<CardOption>("CardOption")
                                .field("id", &CardOption::id, json::defaulted)
                                .field("label", &CardOption::label, json::defaulted)
                                .field("consequence", &CardOption::consequence, json::defaulted)
                                .array_form();
  return codec;
}

}  // namespace

bool OfferedOptionCodec::read(const json::Value& v, json::Reader& r, OfferedOption& out) const {
  CardOption& option = out.option;
  if (v.is_string()) {
    option.id = option.label = std::string(v.string());
  } else if (!offered_option_parts().read(v, r, option)) {
    return false;
  }
  // Trimming comes before the empty check, so an id of blanks counts as missing: id " " with label
  // " Keep " gives "Keep" for both. An empty label stays empty even when there is an id.
  option.id = std::string(text::trim_white_space(option.id));
  option.label = std::string(text::trim_white_space(option.label));
  if (option.id.empty()) option.id = option.label;
  return true;
}

void OfferedOptionCodec::write(json::Writer& w, const OfferedOption& x) const {
  offered_option_parts().write(w, x.option);
}

const OfferedOptionCodec& json_codec(json::Tag<OfferedOption>) {
  static const OfferedOptionCodec codec;
  return codec;
}

const json::Record<OfferedBasis>& json_codec(json::Tag<OfferedBasis>) {
  static const auto codec = json::record<OfferedBasis>("OfferedBasis")
                                .field("kind", &OfferedBasis::kind, json::defaulted)
                                .field("reference", &OfferedBasis::reference, json::defaulted)
                                .field("words", &OfferedBasis::words, json::defaulted)
                                .array_form();
  return codec;
}

std::expected<std::vector<CardImage>, std::string> keep_card_pictures(std::span<const GivenPicture> pictures,
                                                                      const std::filesystem::path& base,
                                                                      std::span<const std::string> below) {
  std::vector<CardImage> kept;
  // Returns before the folder is opened, so a question without pictures makes no folder.
  if (pictures.empty()) return kept;
  // Serves for the messages and the paths put on the card; the copies are written through the
  // opened `folder`.
  std::filesystem::path destination = base;
  for (const auto& part : below) destination /= part;
  auto folder = platform::open_folder_below(base, below);
  if (!folder)
    return std::unexpected("the pictures could not be kept in " + text::lossy_utf8(destination.native()) + " (" +
                           folder.error().message() + ")");
  // Counts from 1 because the number is both the copy's name and what a failure names:
  // `pictures[0]` becomes 1.png.
  for (std::size_t n = 1; n <= pictures.size(); ++n) {
    const GivenPicture& picture = pictures[n - 1];
    // Opened once, never through a link and without blocking; the one descriptor is checked
    // (a regular file, not too large) and read, so nothing can be swapped in between.
    const platform::UniqueFd source(
        ::open(picture.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!source) return std::unexpected(picture_failure(n, std::error_code(errno, std::system_category()).message()));
    auto bytes = fs::read_descriptor(source.get(), picture.source, k_card_picture_limit);
    if (!bytes) return std::unexpected(picture_failure(n, bytes.error().reason));
    // Eight bytes, none of them zero, so the view built from the literal has the full length;
    // `\x89` ends at `P`, which is no hex digit.
    constexpr std::string_view k_png_signature = "\x89PNG\r\n\x1a\n";
    if (!bytes->starts_with(k_png_signature)) return std::unexpected(picture_failure(n, "not a PNG picture"));
    const std::string name = std::to_string(n) + ".png";
    // Copies from an earlier run that broke off may still be here; replacing them lets the same
    // pictures be given again.
    if (auto written = platform::write_file_in(*folder, name, *bytes, platform::Existing::replace); !written)
      return std::unexpected(picture_failure(n, written.error().message()));
    kept.push_back({text::lossy_utf8((destination / name).native()), picture.caption});
  }
  return kept;
}

// `source` changes its part with the act: in `link` it is what `name` uses, in `switch` what
// `name` carries on as. A word not compared here gets the closing sentence, so a new act needs its
// own line above it.
std::string act_question(const StoredChange& act) {
  const std::string& a = act.action;
  if (a == "add")
    return act.clone_url ? "Download " + act.name + " and add it to " + act.project + "?"
                         : "Add " + act.name + " to " + act.project + "?";
  if (a == "stop") return "Stop " + act.name + "?";
  if (a == "link") return "Record that " + act.name + " uses " + act.source + " in " + act.project + "?";
  if (a == "switch") return "Carry " + act.name + " on as " + act.source + "?";
  if (a == "unlink") return "Take away " + act.name + "'s link to " + act.source + " in " + act.project + "?";
  if (a == "rewind") return "Go back in " + act.project + " to “" + act.name + "”?";
  if (a == "project") return "Start a new project called " + act.name + "?";
  if (a == "account") return "Use " + act.source + " for " + act.name + "?";
  if (a == "project-remove") return "Remove the project " + act.name + "? Its folders and their work stay as they are.";
  return "Take " + act.name + " out of " + act.project + "?";
}

std::expected<Stored, std::string> ask_person_about_act(InboxStore& inbox, const Session& asking, StoredChange act,
                                                        std::uint64_t now) {
  // A card with a word the IDE does not know could be neither kept over a restart nor approved.
  if (!is_change_act(act.action))
    return std::unexpected("“" + act.action + "” is not a change the IDE knows, so nothing was asked.");
  auto card = add_inbox_card(inbox, asking, "change", act_question(act), std::nullopt, std::nullopt, now);
  if (!card) return card;
  // The project is copied before the act is moved, since the move may leave `act.project` empty.
  // The lambda uses up `act`, so it must run at most once.
  return change_inbox_card(inbox, card->id, [&](Stored& c) {
    c.about = act.project;
    c.change = std::move(act);
  });
}

}  // namespace morvik::ide
