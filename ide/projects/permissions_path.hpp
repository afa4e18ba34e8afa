#pragma once
// Where a project's permission settings are kept. A pure computation: nothing is read or written.

#include <filesystem>
#include <string_view>

namespace morvik::ide {

// {data folder}/permissions/{slug}-{hash}.json: the slug of the project name (as the project's
// folder is named, fallback "project") and the low 32 bits of the name's 64-bit FNV-1a hash as
// eight lower-case hexadecimal digits. "My Shop" gives my-shop-1dc86035.json.
std::filesystem::path project_permissions_path(const std::filesystem::path& data_folder, std::string_view project);

}  // namespace morvik::ide
