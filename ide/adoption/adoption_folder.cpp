/*
 * Names the folder an adoption keeps its records in, and holds the map through which a running
 * adoption can be found, watched and stopped. Lookup takes the map's lock itself, while insert and
 * remove work on a map the caller has already locked, so a caller can check and change it under
 * one lock. Handles are shared pointers: a copy taken from the map stays usable after the entry is
 * gone, and both sides see the same stage word and stop flag.
 */
#include "ide/adoption/adoption_folder.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/fs/paths.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

std::string repository_name_of(const std::filesystem::path& repository) {
  return text::lossy_utf8(fs::last_component(fs::trim_trailing_separators(repository.native())));
}

std::filesystem::path adoption_state_path(const std::filesystem::path& data_folder,
                                          const std::filesystem::path& repository) {
  const std::string whole = text::lossy_utf8(repository.native());
  // Trailing slashes go before hashing, so "/srv/app/" and "/srv/app" share one folder; the size
  // test keeps the root "/" from becoming empty.
  std::string_view key = whole;
  while (key.size() > 1 && key.back() == '/') key.remove_suffix(1);
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const unsigned char byte : key) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  // Forty bits are exactly the ten hex digits printed below.
  hash &= (1ull << 40) - 1;

  std::string name = repository_name_of(repository);
  if (name.empty() || name == "..") name = "repository";
  std::string stem;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    stem += plain ? static_cast<char>(c) : '-';
    // Steps over a whole character, so one of several bytes becomes a single dash: "my app.é"
    // gives "my-app--".
    i += plain ? 1 : text::decode_utf8_at(name, i).length;
  }
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010llx", static_cast<unsigned long long>(hash));
  return data_folder / "adoptions" / (stem + "-" + digits);
}

AdoptionHandles new_adoption_handles(std::string stage) {
  return {std::make_shared<sync::Poisonable<std::string>>(std::move(stage)),
          std::make_shared<std::atomic<bool>>(false)};
}

sync::Poisonable<AdoptionMap>& adoptions_at_work() {
  static sync::Poisonable<AdoptionMap> map;
  return map;
}

namespace {

bool same_folder(const std::string& key, const std::filesystem::path& folder) {
  return fs::same_path_key(key, folder.native());
}

}  // namespace

std::optional<AdoptionHandles> adoption_in_progress(const std::filesystem::path& folder) {
  auto map = adoptions_at_work().lock();
  if (!map) return std::nullopt;
  for (const auto& [key, handles] : **map)
    if (same_folder(key, folder)) return handles;
  return std::nullopt;
}

std::optional<AdoptionHandles> insert_adoption_in_progress(AdoptionMap& map, const std::filesystem::path& folder,
                                                           AdoptionHandles handles) {
  // An entry already there keeps its key and place; the old handles go back to the caller, who can
  // put them back.
  for (auto& [key, held] : map)
    if (same_folder(key, folder)) return std::exchange(held, std::move(handles));
  map.emplace_back(folder.native(), std::move(handles));
  return std::nullopt;
}

std::optional<AdoptionHandles> remove_adoption_in_progress(AdoptionMap& map, const std::filesystem::path& folder) {
  const auto it = std::ranges::find_if(map, [&](const auto& entry) { return same_folder(entry.first, folder); });
  if (it == map.end()) return std::nullopt;
  // Moved out first, because erase destroys the entry.
  AdoptionHandles handles = std::move(it->second);
  map.erase(it);
  return handles;
}

// With a poisoned lock the stage word silently stays as it was.
void set_stage(const AdoptionHandles& handles, std::string_view stage) {
  if (auto cell = handles.stage->lock()) **cell = std::string(stage);
}

std::optional<std::string> stage_word(const AdoptionHandles& handles) {
  auto cell = handles.stage->lock();
  if (!cell) return std::nullopt;
  return **cell;
}

bool cancel_requested(const AdoptionHandles& handles) { return handles.stop->load(); }

std::vector<std::string> slash_paths(std::vector<std::string> paths) {
  for (std::string& path : paths) std::ranges::replace(path, '\\', '/');
  return paths;
}

std::optional<FilePrint> file_print(const std::filesystem::path& repository, std::string_view path) {
  struct stat st {};
  if (::stat((repository / path).c_str(), &st) != 0) return std::nullopt;
  FilePrint print{.size = static_cast<std::uint64_t>(st.st_size), .modified = std::nullopt};
  // A negative time would wrap to a huge number when cast to unsigned, so it stays none; 2 s and 5
  // ns give 2000000005.
  if (st.st_mtim.tv_sec >= 0)
    print.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                     static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
  return print;
}

}  // namespace morvik::ide
