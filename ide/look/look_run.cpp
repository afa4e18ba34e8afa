/*
 * Shoots every configured page at every configured size in a headless browser, compares each
 * picture with the approved one in the checkout and sums the result up in a report. Control runs
 * from run_look_check through start_checking_browser, which yields a browser and its port, to
 * take_shot for each picture; settle_report then turns the shots into a verdict. Concurrent runs
 * share a count of permits: one is taken before a browser starts and comes back when the browser
 * is let go of or could not be spawned. Failures travel up as sentences.
 */
#include "ide/look/look_run.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/utf8.hpp"
#include "ide/cdp/cdp_connection.hpp"
#include "ide/preview/stale_profiles.hpp"
#include "platform/job.hpp"
#include "platform/own_temp.hpp"
#include "platform/process.hpp"
#include "platform/process_table.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::ide {

namespace {

namespace sfs = std::filesystem;
using cdp::Json;
using namespace std::chrono_literals;

// An approved picture is read whole; past this it is not a picture of a page.
constexpr std::uint64_t k_approved_limit = std::uint64_t{512} << 20;

// Permits for checking browsers, shared by every run of the program.
class BrowserPermits {
 public:
  static BrowserPermits& shared() {
    // Built on the first call, so browsers_at_once() is asked once and its answer holds for the
    // life of the process.
    static BrowserPermits permits(browsers_at_once());
    return permits;
  }
  // Waits without a time limit. Each take needs one give_back, which may come from another thread
  // or object, since a permit is only a count.
  void take() {
    std::unique_lock lock(mutex_);
    // The condition is checked again after a wake-up, so a spurious one, or a permit that another
    // run got to first, does not push free_ below zero.
    free_changed_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void give_back() {
    {
      std::lock_guard lock(mutex_);
      ++free_;
    }
    // One permit frees one run, so one waiter is woken, and only after the lock is released, so
    // that it need not wait for it again.
    free_changed_.notify_one();
  }

 private:
  explicit BrowserPermits(std::size_t free) : free_(free) {}
  std::mutex mutex_;
  std::condition_variable free_changed_;
  // Guarded by mutex_. It is unsigned, so lowering it at zero would wrap round to a huge number of
  // permits.
  std::size_t free_;
};

// Keeps the profiles of one process apart, even when two threads ask for a name within the same
// clock tick.
std::atomic<std::uint64_t> g_profile_sequence{0};

// The checking browser a run started; let go of exactly once, when the run ends however it ends.
class CheckingBrowser {
 public:
  // Whoever builds one must already hold a permit, because let_go hands one back.
  CheckingBrowser(platform::Child child, std::optional<platform::Job> job, sfs::path profile,
                  std::optional<sfs::path> temp)
      : child_(std::move(child)), job_(job), profile_(std::move(profile)), temp_(std::move(temp)) {}
  // A copy would go through the cleanup a second time and give the same permit back twice, raising
  // the count above its limit.
  CheckingBrowser(const CheckingBrowser&) = delete;
  CheckingBrowser& operator=(const CheckingBrowser&) = delete;
  ~CheckingBrowser() { let_go(); }

  platform::Child& child() { return child_; }
  const sfs::path& profile() const { return profile_; }

  // Ends the processes first and removes their folders afterwards, since a live browser could go
  // on writing into its profile. A successful run calls this itself and an early return reaches it
  // through the destructor; a second call finds gone_ set and does nothing.
  void let_go() {
    if (gone_) return;
    gone_ = true;
    // One deadline covers both the killing and the removal. If ending the processes uses up the 10
    // seconds, a profile that still exists gets one attempt at removal all the same, because the
    // clock is read only after an attempt has failed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    (void)child_.signal(SIGKILL);
    // Running out of time here is reported on stderr and the cleanup goes on, so the result of the
    // run is not affected.
    if (job_ && !job_->terminate(10s))
      std::fputs("the checking browser's processes had not all exited after 10s\n", stderr);
    (void)child_.wait();
    for (;;) {
      std::error_code ec;
      // symlink_status does not follow links, so a dangling link at this path still counts as
      // something to remove.
      if (!sfs::exists(sfs::symlink_status(profile_, ec))) break;
      auto removed = platform::remove_tree(profile_);
      if (removed) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        const std::string line = "the checking browser was not fully let go of: " + text::path_text(profile_) +
                                 " could not be removed after 10s: " + removed.error().error.message() + "\n";
        std::fputs(line.c_str(), stderr);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (temp_) (void)platform::remove_tree(*temp_);
    // Given back last, so that a waiting run starts its browser only once this one's profile is
    // removed or given up on. The test with a limit of one browser counts on this order.
    BrowserPermits::shared().give_back();
  }

 private:
  platform::Child child_;
  // Empty when the browser's process could not be read after the start; let_go then has only the
  // child to signal.
  std::optional<platform::Job> job_;
  sfs::path profile_;
  std::optional<sfs::path> temp_;  // the browser's own temporary folder
  bool gone_ = false;
};

// A path that cannot be examined is passed over like a missing one. Links are followed, so a link
// to a program counts.
std::optional<sfs::path> find_checking_browser(const std::vector<sfs::path>& paths) {
  for (const auto& path : paths) {
    std::error_code ec;
    if (sfs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// For process 4242 and its first browser the name is the prefix followed by "4242-0-" and the time
// in nanoseconds. The process number keeps running programs apart, the sequence keeps runs within
// one apart, and the time tells a later process with a reused number from an earlier one.
sfs::path profile_folder(const sfs::path& data_folder) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The name the sweep of stale profiles looks for.
  return data_folder / "look-browser" /
         (std::string(k_preview_profile_prefix) + std::to_string(::getpid()) + "-" +
          std::to_string(g_profile_sequence.fetch_add(1)) + "-" + std::to_string(ns));
}

// Starts the browser with a debugging port of its choosing and waits up to 30 seconds for the port
// it writes into its profile once it listens (a port chosen here and closed again could be taken
// before the browser binds it). The permit is held by the browser from here on.
std::expected<std::pair<std::unique_ptr<CheckingBrowser>, std::uint16_t>, std::string> start_checking_browser(
    const sfs::path& program, const sfs::path& data_folder) {
  const sfs::path profile = profile_folder(data_folder);
  std::error_code ec;
  sfs::create_directories(profile, ec);
  platform::Command command;
  command.program = program.string();
  // A scale factor of 1 makes one CSS pixel one picture pixel, so a size 300 wide gives a picture
  // 300 pixels wide. Scrollbars, LCD text and font hinting are turned off because they would put
  // differences into the pictures that do not come from the page.
  command.args = {"--headless=new",
                  "--no-first-run",
                  "--no-default-browser-check",
                  "--disable-extensions",
                  "--hide-scrollbars",
                  "--force-device-scale-factor=1",
                  "--disable-lcd-text",
                  "--font-render-hinting=none",
                  "--mute-audio",
                  "--remote-debugging-port=0",
                  "--user-data-dir=" + profile.string(),
                  "about:blank"};
  // The browser's sandbox refuses to run as root, and only then is it given up.
  if (::geteuid() == 0) command.args.insert(command.args.begin(), "--no-sandbox");
  command.out = platform::Stdio::null();
  command.err = platform::Stdio::null();
  command.grouping = platform::Grouping::new_session;
  // What the browser makes in the temporary folder (its singleton socket's folder) goes in a folder
  // of the program's own, short enough for a socket's path and removed with the profile: killed,
  // the browser removes nothing itself.
  std::optional<sfs::path> temp;
  // Failing to make this folder does not stop the start: TMPDIR is then not set here, and temp
  // stays empty, so there is nothing to remove later.
  if (auto made = platform::make_own_temp_folder(sfs::temp_directory_path(ec), "look")) {
    temp = *made;
    command.env_set.emplace_back("TMPDIR", made->string());
  }
  auto child = platform::spawn(command);
  // No CheckingBrowser exists yet on this path, so what its cleanup would do is done by hand,
  // including giving back the permit that the caller took.
  if (!child) {
    if (temp) (void)platform::remove_tree(*temp);
    BrowserPermits::shared().give_back();
    return std::unexpected("the checking browser could not start: " + child.error().message());
  }
  std::optional<platform::Job> job;
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // A process number can be reused, so the job is given the start time as well; a start time of 0
  // is taken as not known.
  if (auto record = platform::read_process(pid); record && record->started != 0)
    job.emplace(pid, record->started, 0);
  else
    std::fputs("the browser could not be grouped for killing: error its process could not be read\n", stderr);
  // From here on a return that does not hand the browser to the caller lets it go through the
  // destructor, permit included.
  auto browser = std::make_unique<CheckingBrowser>(std::move(*child), job, profile, std::move(temp));

  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    // The file may be absent or still empty, and then the loop looks again. Chromium writes the
    // port on the first line, and sscanf stops after that number.
    if (auto text = fs::read_state_bytes(profile / "DevToolsActivePort", 4096)) {
      unsigned port = 0;
      // Only 1 to 65535 is accepted, so the cast to 16 bits loses nothing.
      if (std::sscanf(text->c_str(), "%u", &port) == 1 && port > 0 && port < 65536)
        return std::pair{std::move(browser), static_cast<std::uint16_t>(port)};
    }
    // A browser that has already exited ends the wait at once instead of using up the 30 seconds.
    auto ended = browser->child().try_wait();
    if ((ended && ended->has_value()) || std::chrono::steady_clock::now() - began > 30s)
      return std::unexpected("The checking browser did not start.");
    std::this_thread::sleep_for(100ms);
  }
}

// Keeps the first three pieces between slashes: the scheme with its colon, the empty piece after
// it, and the host with its port. The third slash and what follows are dropped, so take_shot can
// add a slash of its own. An address with fewer than three slashes comes back whole.
std::string origin_of(std::string_view address) {
  std::string out;
  int pieces = 0;
  while (pieces < 3) {
    const std::size_t slash = address.find('/');
    out += (pieces ? "/" : "") + std::string(address.substr(0, slash));
    ++pieces;
    if (slash == std::string_view::npos) break;
    address.remove_prefix(slash + 1);
  }
  return out;
}

// The root page goes unnamed: "/" at phone is just "phone", while "/pricing" gives "/pricing at
// phone".
std::string shot_label(const Shot& shot) {
  return shot.page == "/" ? shot.size.name : shot.page + " at " + shot.size.name;
}

std::string joined_labels(const std::vector<std::string>& labels) {
  std::string out;
  for (const auto& l : labels) out += (out.empty() ? "" : ", ") + l;
  return out;
}

std::expected<void, std::string> write_whole(const sfs::path& file, std::string_view bytes) {
  auto written = fs::write_file_atomic(file, bytes);
  if (!written) return std::unexpected(written.error().sentence());
  return {};
}

// Writes the new picture before comparing it, so it stays in the run folder even if a later step
// fails. A missing approved picture is no failure but a fresh shot.
std::expected<Shot, std::string> take_shot(std::uint16_t port, const std::string& origin, const sfs::path& folder,
                                           const sfs::path& run_folder, const std::string& page, const Size& size,
                                           const std::optional<Change>& change) {
  // Leading slashes go because one is put back when the path is joined to the origin: "//x" is
  // asked for as "/x".
  std::string_view path = page;
  while (path.starts_with('/')) path.remove_prefix(1);
  auto capture = capture_page(port, origin + "/" + std::string(path), size, change);
  if (!capture) return std::unexpected(capture.error());
  // Each place grows by one pixel on every side: x 10 with width 50 spans 10 to 60 and becomes x 9
  // with width 52, spanning 9 to 61. A difference right at an edge thus counts as inside.
  if (capture->places)
    for (Rect& place : *capture->places) place = {place.x - 1, place.y - 1, place.width + 2, place.height + 2};
  const std::string name = page_file_name(page) + "@" + size.name;
  Shot shot;
  shot.page = page;
  shot.size = size;
  shot.now = run_folder / (name + ".png");
  // The same file name is used in the run folder and in the checkout, so approving a shot means
  // copying now to keeps.
  shot.keeps = "design/look/" + name + ".png";
  if (auto written = write_whole(shot.now, capture->png); !written) return std::unexpected(written.error());
  const sfs::path approved_file = folder / "design" / "look" / (name + ".png");
  auto approved_bytes = fs::read_file(approved_file, k_approved_limit);
  // The shot goes back with its defaults: fresh, 0 pixels, and no approved, outside or marked.
  if (!approved_bytes) return shot;
  // An approved file that was read but cannot be decoded ends the run; it is not taken for a page
  // without one.
  auto approved = decode_picture(*approved_bytes);
  if (!approved) return std::unexpected(approved.error());
  auto now = decode_picture(capture->png);
  if (!now) return std::unexpected(now.error());
  Comparison compared = compare_pictures(*approved, *now, capture->places, Marking::when_changed);
  shot.approved = approved_file;
  shot.pixels = compared.differing;
  shot.resized = compared.resized;
  // Unset means that no places are known, which is not the same as 0, where places are known and
  // no differing pixel lies beyond them.
  if (capture->places) shot.outside = compared.outside;
  // A page that lost its bottom matches the approved picture over the height it has left; a change
  // of length is a difference even where no pixel of the new picture differs.
  shot.state = compared.differing > 0 || compared.resized ? ShotState::differs : ShotState::same;
  if (shot.state == ShotState::differs) {
    auto encoded = encode_picture(compared.marked);
    if (!encoded) return std::unexpected(encoded.error());
    shot.marked = run_folder / (name + ".marked.png");
    if (auto written = write_whole(*shot.marked, *encoded); !written) return std::unexpected(written.error());
  }
  return shot;
}

Json optional_path(const std::optional<sfs::path>& path) { return path ? Json(text::path_text(*path)) : Json(nullptr); }

}  // namespace

// The whole list is tried on every platform, and paths of another system are simply not found. The
// order matters where several browsers are installed.
std::vector<sfs::path> checking_browser_paths() {
  return {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
          "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
          "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
          "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
          "/usr/bin/google-chrome",
          "/usr/bin/chromium"};
}

// The result is never empty and holds only a-z, 0-9, "_" and "-", so it cannot name another folder
// or climb out of one: "/../x" loses its first slash and becomes "---x".
std::string page_file_name(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  while (page.ends_with('/')) page.remove_suffix(1);
  if (page.empty()) return "home";
  std::string out;
  for (std::size_t i = 0; i < page.size(); ++i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const unsigned char c = static_cast<unsigned char>(page[i]);
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      out += static_cast<char>(c);
    else {
      // One "-" a character: the continuation bytes of a UTF-8 sequence add nothing.
      if (c >= 0x80)
        while (i + 1 < page.size() && text::is_utf8_continuation(page[i + 1])) ++i;
      out += '-';
    }
  }
  return out;
}

// Needs the repository and the shots filled in first. Differing shots are described one by one in
// their order, and the fresh ones are gathered into a single part at the end, wherever they stood.
void settle_report(Report& report) {
  // A report without shots does not pass; otherwise a single shot that is not same turns this
  // false.
  report.passes = !report.shots.empty();
  std::vector<std::string> all, fresh, parts;
  for (const Shot& shot : report.shots) {
    all.push_back(shot_label(shot));
    if (shot.state != ShotState::same) report.passes = false;
    if (shot.state == ShotState::fresh) fresh.push_back(shot_label(shot));
    if (shot.state != ShotState::differs) continue;
    std::string part = shot_label(shot) + ": " + std::to_string(shot.pixels) + " pixels differ";
    if (shot.resized) part += ", and the page's length changed";
    if (shot.outside) {
      part += *shot.outside == 0 ? " — all of them where the change applies"
                                 : " — " + std::to_string(*shot.outside) + " of them outside where the change applies";
    }
    parts.push_back(std::move(part));
  }
  if (report.passes) {
    report.summary = report.repository + " looks exactly as approved at every size (" + joined_labels(all) + ").";
    return;
  }
  if (!fresh.empty()) parts.push_back("nothing approved yet for " + joined_labels(fresh));
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : "; ") + p;
  report.summary = report.repository + "'s look is not as approved — " + joined + ".";
}

std::string_view shot_state_word(ShotState state) {
  switch (state) {
    case ShotState::same:
      return "same";
    case ShotState::differs:
      return "differs";
    case ShotState::fresh:
      break;
  }
  return "new";
}

std::string report_json_text(const Report& report, bool pretty) {
  Json shots = Json::array();
  for (const Shot& shot : report.shots) {
    Json size = Json::object();
    size["name"] = shot.size.name;
    size["width"] = shot.size.width;
    size["height"] = shot.size.height;
    Json s = Json::object();
    s["page"] = shot.page;
    s["size"] = std::move(size);
    s["state"] = shot_state_word(shot.state);
    s["pixels"] = shot.pixels;
    // null says that no places were known; 0 says that every differing pixel lay within them.
    s["outside"] = shot.outside ? Json(*shot.outside) : Json(nullptr);
    s["resized"] = shot.resized;
    s["now"] = text::path_text(shot.now);
    s["approved"] = optional_path(shot.approved);
    s["marked"] = optional_path(shot.marked);
    s["keeps"] = shot.keeps;
    shots.push_back(std::move(s));
  }
  Json out = Json::object();
  out["id"] = report.id;
  out["repository"] = report.repository;
  out["dir"] = text::path_text(report.dir);
  out["shots"] = std::move(shots);
  out["passes"] = report.passes;
  out["summary"] = report.summary;
  // An indent of -1 is the library's compact form. The replace handler substitutes bytes that are
  // not UTF-8, where the default one would throw.
  return out.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace);
}

std::expected<Report, std::string> run_look_check(const sfs::path& data_folder, const std::string& repository,
                                                  const sfs::path& folder, const std::string& address,
                                                  const std::optional<Change>& change, const LookRunOptions& options) {
  auto config = read_look_config(folder);
  if (!config) return std::unexpected(config.error());
  // The name becomes a folder in the path below, so it has to be checked before make_folders:
  // "../x" would lead out of the look folder.
  if (!is_plain_name_part(repository))
    return std::unexpected("The repository's name \"" + repository +
                           "\" cannot name a folder of look runs: it must not be empty or hold /, \\, .. or a NUL "
                           "character.");
  Report report;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  report.id = "look-" + std::to_string(ms);
  report.repository = repository;
  report.dir = folder;
  const sfs::path run_folder = data_folder / "look" / repository / report.id;
  if (const std::error_code ec = fs::make_folders(run_folder))
    return std::unexpected("could not create " + text::path_text(run_folder) + " (" + ec.message() + ")");
  (void)remove_stale_preview_profiles(data_folder / "look-browser");
  auto program = find_checking_browser(options.browsers);
  if (!program) return std::unexpected("No Edge or Chrome is installed here, and the look is checked with one.");

  // Taken only after the name and the browser program are settled, so a run refused for those
  // never waits for a turn. The permit then belongs to start_checking_browser and the browser it
  // returns; no return below may give it back again.
  BrowserPermits::shared().take();
  auto started = start_checking_browser(*program, data_folder);
  if (!started) return std::unexpected(started.error());
  // These are references into started, which owns the browser until the function ends, so an early
  // return below still lets it go.
  auto& [browser, port] = *started;
  const std::string origin = origin_of(address);
  // Sizes vary fastest, so the shots of one page stand together in the report. The first shot that
  // fails ends the run before report.json is written.
  for (const std::string& page : config->pages)
    for (const Size& size : config->sizes) {
      auto shot = take_shot(port, origin, folder, run_folder, page, size, change);
      if (!shot) return std::unexpected(shot.error());
      report.shots.push_back(std::move(*shot));
    }
  // Done before the report is settled and written, so a waiting run can go ahead meanwhile. The
  // destructor's later call then does nothing.
  browser->let_go();
  settle_report(report);
  if (auto written = write_whole(run_folder / "report.json", report_json_text(report)); !written)
    return std::unexpected(written.error());
  return report;
}

}  // namespace morvik::ide
