#pragma once
// A project's own application icon, found in its folder (a web favicon, the icons a web-app manifest
// lists, a desktop app's icon files) and given as a data address. The interface shows it only as a
// picture (`<img src="data:…">`); an SVG is cleaned first all the same. Results are kept per file
// for the whole process until the file's time or size changes.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// Icons and manifests larger than this are passed over.
inline constexpr std::uintmax_t k_icon_limit = 256 * 1024;

// The width a manifest icon's `sizes` text names: the largest number before an "x" in its pieces,
// 0 when there is none.
std::uint32_t icon_width(std::string_view sizes);

// The first usable icon of the project folder, as "data:{type};base64,…", or none.
std::optional<std::string> find_project_icon(const std::filesystem::path& project);

// How many icon files have been read and judged (not answered from the kept results), for tests.
std::size_t icon_files_judged();

}  // namespace morvik::ide
