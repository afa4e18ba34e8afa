/*
 * Walks cargo's two-level build folders and sorts each one into orphans or kept. workspaces_named
 * recovers the folders a build belonged to from the rerun-if-changed lines its build scripts
 * printed, and list_left_builds then checks those folders against the disk and the live folders.
 * Each doubt ends in a kept note, so a build is listed as an orphan only after it has passed every
 * test. The caller's LookBudget limits the reading and is handed on to the measuring.
 */
#include "ide/machine/left_builds.hpp"

#include <algorithm>
#include <set>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/lines.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/machine/worktree_survey.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// 16 << 20 is 16777216 bytes, the limit given for reading one build script's output.
constexpr std::uint64_t k_output_limit = 16 << 20;

// Folders (links followed) with a name of hexadecimal digits only, in listing order.
std::vector<stdfs::path> hex_folders(const stdfs::path& folder) {
  // A missing or unreadable folder yields an empty list, and an error midway ends the listing with
  // what was found so far. A name such as "ab" is taken, "zz" is not.
  std::vector<stdfs::path> out;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !text::is_valid_utf8(name) ||
        !std::ranges::all_of(name, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
      continue;
    std::error_code kind;
    if (stdfs::is_directory(it->path(), kind)) out.push_back(it->path());
  }
  return out;
}

// A line naming /w/app/build.rs yields /w/app. Output files that cannot be read are skipped, and
// the set drops duplicates and leaves the folders in path order.
std::set<stdfs::path> workspaces_named(const stdfs::path& build, const stdfs::path& cargo_home) {
  std::set<stdfs::path> folders;
  for (const char* profile : {"debug", "release"}) {
    std::error_code ec;
    for (stdfs::directory_iterator it(build / profile / "build", ec), end; !ec && it != end; it.increment(ec)) {
      auto text = fs::read_text_file(it->path() / "output", k_output_limit);
      if (!text) continue;
      for (std::string_view line : text::split_lines(*text)) {
        std::string_view rest;
        if (line.starts_with("cargo:rerun-if-changed="))
          rest = line.substr(23);
        else if (line.starts_with("cargo::rerun-if-changed="))
          rest = line.substr(24);
        else
          continue;
        // Relative paths do not say which folder they start from, and paths in cargo's home or in
        // the build itself say nothing about a workspace, so both are dropped.
        const stdfs::path path(std::string(text::trim_white_space(rest)));
        if (!path.is_absolute() || fs::is_inside(path.string(), cargo_home.string()) ||
            fs::is_inside(path.string(), build.string()))
          continue;
        // The root is its own parent, so the second test keeps "/" from being taken as a
        // workspace.
        if (path.has_parent_path() && path.parent_path() != path) folders.insert(path.parent_path());
      }
    }
  }
  return folders;
}

}  // namespace

LeftBuilds list_left_builds(const stdfs::path& cargo_home, const std::vector<std::string>& live_folders,
                            LookBudget& budget) {
  LeftBuilds out;
  for (const stdfs::path& first : hex_folders(cargo_home / "build"))
    for (const stdfs::path& build : hex_folders(first)) {
      const std::string label =
          text::lossy_utf8(first.filename().native()) + "/" + text::lossy_utf8(build.filename().native());
      std::error_code ec;
      // A folder of that name does not count as the tag.
      if (!stdfs::is_regular_file(build / "CACHEDIR.TAG", ec)) {
        out.kept.push_back(label + ": not cargo's (no CACHEDIR.TAG)");
        continue;
      }
      if (never_touched(build)) {
        out.kept.push_back(label + ": on the never-touched list");
        continue;
      }
      // Tested before the output files are read. Once the budget is spent the loop still goes on,
      // so the remaining tagged builds each get a note.
      if (budget.entries_read >= budget.entry_limit || std::chrono::steady_clock::now() > budget.deadline) {
        out.kept.push_back(label + ": not read this time; the look's time ran out");
        continue;
      }
      const std::set<stdfs::path> workspaces = workspaces_named(build, cargo_home);
      if (workspaces.empty()) {
        out.kept.push_back(label + ": its workspace cannot be told from what its builds wrote, so it is left alone");
        continue;
      }
      const auto in_use = std::ranges::find_if(workspaces, [&](const stdfs::path& w) {
        // A workspace whose presence cannot be told counts as present.
        std::error_code gone;
        // exists answers false both for a missing path and for a failed check, and the error code
        // tells them apart. A denied permission therefore keeps the build.
        const bool exists = stdfs::exists(w, gone);
        if (exists || (gone && gone != std::errc::no_such_file_or_directory && gone != std::errc::not_a_directory))
          return true;
        // Containment is tested both ways: a live folder may lie inside the workspace, or the
        // workspace inside a live folder.
        return never_touched(w) || std::ranges::any_of(live_folders, [&](const std::string& live) {
                 return fs::is_inside(live, w.string()) || fs::is_inside(w.string(), live);
               });
      });
      if (in_use != workspaces.end()) {
        out.kept.push_back(label + ": in use by " + text::lossy_utf8(in_use->native()));
        continue;
      }
      // Comes after the workspace test, so a fresh build whose workspace still exists is noted as
      // in use.
      if (written_within({build, build / "debug", build / "release"}, std::chrono::seconds(3600))) {
        out.kept.push_back(label + ": written to within the hour; a build may still be running");
        continue;
      }
      // Measuring comes last, so folders that are kept cost no measuring.
      CacheOrphan orphan{text::lossy_utf8(build.native()), {}, measure_folder(budget, build).bytes};
      for (const stdfs::path& w : workspaces) orphan.workspaces.push_back(text::lossy_utf8(w.native()));
      out.orphans.push_back(std::move(orphan));
    }
  std::ranges::stable_sort(out.orphans, std::greater{}, &CacheOrphan::bytes);
  return out;
}

}  // namespace morvik::ide
