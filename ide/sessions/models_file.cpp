/*
 * Maps the saved choices to and from JSON through two record codecs, the one for the whole file
 * relying on the one for a single choice. Reading has a strict path, read_models_file_checked,
 * which keeps the reason for a failure, and a lenient one on top of it that swaps a failure for
 * empty choices.
 */
#include "ide/sessions/models_file.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

// Both keys may be missing and other keys are passed over; the positional forms may end early.
const json::Record<ModelEffort>& json_codec(json::Tag<ModelEffort>) {
  // Built once, on the first call; the returned reference stays valid afterwards.
  static const auto codec = json::Record<ModelEffort>("ModelEffort")
                                .field("model", &ModelEffort::model, json::defaulted)
                                .field("effort", &ModelEffort::effort, json::defaulted)
                                .array_form();
  return codec;
}

const json::Record<ModelsFile>& json_codec(json::Tag<ModelsFile>) {
  static const auto codec = json::Record<ModelsFile>("ModelsFile")
                                .field("claude", &ModelsFile::claude, json::defaulted)
                                .field("codex", &ModelsFile::codex, json::defaulted)
                                .array_form();
  return codec;
}

ModelsFile parse_models_file(std::string_view bytes) {
  auto file = json::read_text<ModelsFile>(bytes);
  // One error discards the whole record: a wrong type under codex also loses a good claude choice.
  if (!file) return {};
  return std::move(*file);
}

ModelsFile read_models_file(const std::filesystem::path& data_folder) {
  return read_models_file_checked(data_folder).value_or(ModelsFile{});
}

std::expected<ModelsFile, std::string> read_models_file_checked(const std::filesystem::path& data_folder) {
  const auto bytes = fs::read_state_file(data_folder / k_models_file_name, fs::k_state_file_limit);
  if (!bytes) {
    // A missing file is a success with empty choices; other read errors carry their reason to the
    // caller.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return ModelsFile{};
    return std::unexpected(bytes.error().reason);
  }
  return json::read_text<ModelsFile>(*bytes);
}

std::string serialize_models_file(const ModelsFile& file) {
  std::string text = json::write_text(file, json::Layout::pretty);
  text.push_back('\n');
  return text;
}

}  // namespace morvik::ide
