#pragma once
// The look run: for one checkout of a repository, every configured page at every configured size
// is shot in a headless checking browser of the run's own, compared with the approved picture the
// checkout keeps in design/look/, and written with its marked picture and a report into
// <data folder>/look/<repository>/look-<milliseconds>/.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/look/look_config.hpp"
#include "ide/look/page_capture.hpp"

namespace morvik::ide {

enum class ShotState { same, differs, fresh };

struct Shot {
  std::string page;
  Size size;
  ShotState state = ShotState::fresh;
  std::uint64_t pixels = 0;
  std::optional<std::uint64_t> outside;
  bool resized = false;
  std::filesystem::path now;
  std::optional<std::filesystem::path> approved;
  std::optional<std::filesystem::path> marked;
  std::string keeps;  // "design/look/<name>.png", relative to the checkout
};

// The word a report gives a shot's state: "same", "differs" or "new".
std::string_view shot_state_word(ShotState state);

struct Report {
  std::string id;
  std::string repository;
  std::filesystem::path dir;
  std::vector<Shot> shots;
  bool passes = false;
  std::string summary;
};

// report.json's text: pretty JSON (compact when not `pretty`, as the look check answers it), keys in
// a fixed order, paths that are not UTF-8 replaced.
std::string report_json_text(const Report& report, bool pretty = true);

// The name a page's pictures carry: "home" for "/", else lower-case ASCII letters, digits and "_"
// kept and every other character made "-" ("/Blog/My Post/" gives "blog-my-post").
std::string page_file_name(std::string_view page);

// The report's one sentence and `passes`, from its shots.
void settle_report(Report& report);

// Where a checking browser is looked for, first found first; tests name their own.
std::vector<std::filesystem::path> checking_browser_paths();

struct LookRunOptions {
  std::vector<std::filesystem::path> browsers = checking_browser_paths();
};

// Runs the look check of the application answering at `address` (only its origin is used) for
// `folder`, a checkout of `repository`. Every failure ends the run with one sentence; what was
// written before stays. At most `browsers_at_once()` checking browsers run in the program at once:
// a run waits for its turn. The browser's processes and profile folder are gone when it returns.
// Blocks the calling thread; safe from any thread.
std::expected<Report, std::string> run_look_check(const std::filesystem::path& data_folder,
                                                  const std::string& repository, const std::filesystem::path& folder,
                                                  const std::string& address, const std::optional<Change>& change,
                                                  const LookRunOptions& options = {});

}  // namespace morvik::ide
