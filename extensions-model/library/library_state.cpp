/*
 * Loads and stores the library's record. Reading never reports a failure but falls back to the
 * defaults, while writing hands its error to the caller.
 */
#include "extensions-model/library/library_state.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"

namespace morvik::extensions {

// `array_form` lets the record also be read from a plain array, such as `[3,"sha256:d"]`. Values
// are then matched by position, so the order of the `field` calls is part of the format.
const json::Record<Seen>& json_codec(json::Tag<Seen>) {
  static const auto codec =
      json::record<Seen>("Seen").field("counter", &Seen::counter).field("digest", &Seen::digest).array_form();
  return codec;
}

const json::Record<Saved>& json_codec(json::Tag<Saved>) {
  static const auto codec = json::record<Saved>("Saved")
                                .field("online", &Saved::online, json::optional)
                                .field("seen", &Saved::seen, json::optional)
                                .field("checkedAt", &Saved::checked_at, json::defaulted)
                                .field("named", &Saved::named, json::defaulted)
                                .array_form();
  return codec;
}

std::expected<Saved, std::string> read_saved_text(std::string_view text) { return json::read_text<Saved>(text); }

// One bad value drops the whole record: `{"online":false,"checkedAt":-5}` gives `online` none, not
// false, and `library_is_on` then answers with its default.
Saved deserialize_saved(const std::filesystem::path& extensions_folder) {
  const auto text = fs::read_state_bytes(extensions_folder / "library.json", fs::k_state_file_limit);
  if (!text) return {};
  auto saved = read_saved_text(*text);
  return saved ? std::move(*saved) : Saved{};
}

std::expected<void, std::string> write_library_state(const std::filesystem::path& extensions_folder,
                                                     const Saved& saved) {
  auto written =
      fs::write_file_atomic(extensions_folder / "library.json", json::write_text(saved, json::Layout::pretty));
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

bool library_is_on(const std::filesystem::path& extensions_folder, bool on_by_default) {
  return deserialize_saved(extensions_folder).online.value_or(on_by_default);
}

}  // namespace morvik::extensions
