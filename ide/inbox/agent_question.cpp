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

constexpr std::string_view k_options_form =
    "Each answer in `options` is { \"id\": \"short-name\", \"label\": \"what the button says\" }, with "
    "\"consequence\" if it helps.";

// Reads up to three texts by key (an object) or by place (an array); `last_nullable` lets the third
// be null. None when the element has another shape, a value of the wrong type, a key twice or a
// fourth item.
std::optional<std::array<std::optional<std::string>, 3>> read_three(const json::Value& v,
                                                                    const std::array<std::string_view, 3>& keys,
                                                                    bool last_nullable) {
  std::array<std::optional<std::string>, 3> out;
  const auto take = [&](std::size_t at, const json::Value& value) {
    if (value.is_string()) {
      out[at] = std::string(value.string());
      return true;
    }
    return at == 2 && last_nullable && value.is_null();
  };
  if (v.is_object()) {
    std::array<bool, 3> seen{};
    for (const json::Member& m : v.object_members()) {
      const auto at = std::ranges::find(keys, m.key) - keys.begin();
      if (at == 3) continue;
      if (seen[at] || !take(at, m.value)) return std::nullopt;
      seen[at] = true;
    }
    return out;
  }
  if (v.is_array()) {
    const auto items = v.elements();
    if (items.size() > 3) return std::nullopt;
    for (std::size_t at = 0; at < items.size(); ++at)
      if (!take(at, items[at])) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string picture_failure(std::size_t n, std::string_view why) {
  return "picture " + std::to_string(n) + " could not be kept (" + std::string(why) + ")";
}

}  // namespace

CardOption normalize_card_option(CardOption option) {
  option.id = std::string(text::trim_white_space(option.id));
  option.label = std::string(text::trim_white_space(option.label));
  if (option.id.empty()) option.id = option.label;
  return option;
}

std::expected<std::vector<CardOption>, std::string> read_card_options(std::span<const json::Value> elements) {
  std::vector<CardOption> options;
  for (const json::Value& element : elements) {
    CardOption option;
    if (element.is_string()) {
      option.id = option.label = std::string(element.string());
    } else {
      const auto parts = read_three(element, {"id", "label", "consequence"}, true);
      if (!parts) return std::unexpected(std::string(k_options_form));
      option.id = (*parts)[0].value_or("");
      option.label = (*parts)[1].value_or("");
      option.consequence = (*parts)[2];
    }
    options.push_back(normalize_card_option(std::move(option)));
  }
  return options;
}

std::vector<CardBasis> read_card_basis(std::span<const json::Value> elements) {
  std::vector<CardBasis> basis;
  for (const json::Value& element : elements) {
    const auto parts = read_three(element, {"kind", "reference", "words"}, false);
    if (!parts) continue;
    basis.push_back({(*parts)[0].value_or(""), (*parts)[1].value_or(""), (*parts)[2].value_or("")});
  }
  return basis;
}

std::expected<std::vector<CardImage>, std::string> keep_card_pictures(std::span<const GivenPicture> pictures,
                                                                      const std::filesystem::path& base,
                                                                      std::span<const std::string> below) {
  std::vector<CardImage> kept;
  if (pictures.empty()) return kept;
  auto folder = platform::open_folder_below(base, below);
  if (!folder) return std::unexpected(picture_failure(1, folder.error().message()));
  std::filesystem::path destination = base;
  for (const auto& part : below) destination /= part;
  for (std::size_t n = 1; n <= pictures.size(); ++n) {
    const GivenPicture& picture = pictures[n - 1];
    // Opened once, never through a link and without blocking; the one descriptor is checked
    // (a regular file, not too large) and read, so nothing can be swapped in between.
    const platform::UniqueFd source(
        ::open(picture.source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!source) return std::unexpected(picture_failure(n, std::error_code(errno, std::system_category()).message()));
    auto bytes = fs::read_descriptor(source.get(), picture.source, k_card_picture_limit);
    if (!bytes) return std::unexpected(picture_failure(n, bytes.error().reason));
    constexpr std::string_view k_png_signature = "\x89PNG\r\n\x1a\n";
    if (!bytes->starts_with(k_png_signature)) return std::unexpected(picture_failure(n, "not a PNG picture"));
    const std::string name = std::to_string(n) + ".png";
    if (auto written = platform::write_file_in(*folder, name, *bytes, platform::Existing::replace); !written)
      return std::unexpected(picture_failure(n, written.error().message()));
    kept.push_back({text::lossy_utf8((destination / name).native()), picture.caption});
  }
  return kept;
}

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
  return change_inbox_card(inbox, card->id, [&](Stored& c) {
    c.about = act.project;
    c.change = std::move(act);
  });
}

}  // namespace morvik::ide
