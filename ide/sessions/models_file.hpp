#pragma once
// `models.json` in the data folder: the person's saved model and effort choice for Claude Code and
// for Codex. One file for the whole installation, written whole in place by the model choice
// command and read afresh at every launch.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json/fwd.hpp"
#include "ide/sessions/models.hpp"

namespace morvik::ide {

inline constexpr std::string_view k_models_file_name = "models.json";

// The saved choices in `data_folder`. Never fails: a missing, unreadable or malformed file (a link,
// not JSON, wrong types, a repeated key, anything after the value) gives empty choices for both apps,
// and the file is never repaired. Reads without a lock; safe from any thread.
ModelsFile read_models_file(const std::filesystem::path& data_folder);
// The same, but a file that is there and cannot be read, or is malformed, gives why ("… at line
// L column C" for what is not the record); a missing file gives empty choices.
std::expected<ModelsFile, std::string> read_models_file_checked(const std::filesystem::path& data_folder);
// The same rules over the file's bytes. Besides the object form, the whole file may be an array
// [claude, codex] and a choice an array [model, effort], missing trailing elements giving nothing.
ModelsFile parse_models_file(std::string_view bytes);

// The record with a two-space indent and a final newline: the file's own form.
std::string serialize_models_file(const ModelsFile& file);

// {"model": …, "effort": …}, each a string or null; either key may be missing when read.
const json::Record<ModelEffort>& json_codec(json::Tag<ModelEffort>);

// Compact, what `models_get` answers: {"claude":{"model":…,"effort":…},"codex":{…}}, empty parts as
// null.
const json::Record<ModelsFile>& json_codec(json::Tag<ModelsFile>);

}  // namespace morvik::ide
