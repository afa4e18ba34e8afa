#include "ide/app/store_siblings.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "common/fs/write_atomic.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Every temporary suffix the stores write with.
constexpr std::array<std::string_view, 8> k_suffixes{"part",        "tmp",      "saving",     "json.part",
                                                     "json.saving", "json.tmp", "jsonl.part", "jsonl.trimmed"};

// The program's own folders of the data folder whose files are written whole.
constexpr std::array<std::string_view, 7> k_folders{
    "connections", "permissions", "recipes", "recipes/runs-carried", "sessions", "extensions", "landing-aside"};

// The folders below `folder` that are folders themselves, not links to one.
std::vector<stdfs::path> folders_in(const stdfs::path& folder) {
  std::vector<stdfs::path> folders;
  std::error_code error;
  for (stdfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (it->symlink_status(kind).type() == stdfs::file_type::directory && !kind) folders.push_back(it->path());
  }
  return folders;
}

// Whether `folder`, and each folder on the way to it from `data_folder`, is a folder and no link.
bool plain_folder_below(const stdfs::path& data_folder, const stdfs::path& relative) {
  stdfs::path at = data_folder;
  for (const auto& part : relative) {
    at /= part;
    std::error_code kind;
    if (stdfs::symlink_status(at, kind).type() != stdfs::file_type::directory || kind) return false;
  }
  return true;
}

void sweep(const stdfs::path& folder, std::vector<stdfs::path>& removed) {
  for (auto& path : morvik::fs::remove_abandoned_siblings_in(folder, k_suffixes)) removed.push_back(std::move(path));
}

}  // namespace

std::vector<stdfs::path> remove_abandoned_store_siblings(const stdfs::path& data_folder) {
  std::vector<stdfs::path> removed;
  sweep(data_folder, removed);
  for (const std::string_view name : k_folders)
    if (plain_folder_below(data_folder, name)) sweep(data_folder / name, removed);
  // Each adoption keeps its records in a folder of its own; each look report, in a folder per
  // repository and report.
  if (plain_folder_below(data_folder, "adoptions"))
    for (const auto& adoption : folders_in(data_folder / "adoptions")) sweep(adoption, removed);
  if (plain_folder_below(data_folder, "look"))
    for (const auto& repository : folders_in(data_folder / "look"))
      for (const auto& report : folders_in(repository)) sweep(report, removed);
  return removed;
}

std::vector<stdfs::path> remove_abandoned_diagnostics_siblings(const stdfs::path& diagnostics) {
  std::vector<stdfs::path> removed;
  sweep(diagnostics, removed);
  return removed;
}

}  // namespace morvik::ide
