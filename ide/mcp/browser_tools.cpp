// The browser tools: an agent opens, reads, types into, clicks in and reads the console of the
// person's running application in the shared preview browser, and stops an app it may stop. What an
// agent did there becomes the preview's note, so the person sees who uses it and how.

#include <chrono>
#include <thread>

#include "common/crypto/base64.hpp"
#include "common/text/utf8.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/look/look_run.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/preview_pages/page_driving.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/preview_pages/preview_work.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide::tool_bodies {

namespace {

using cdp::Json;

// Counted in characters, not bytes, so a page in a non-Latin script may give several times as many
// bytes.
constexpr std::size_t k_page_text_characters = 2000;
// One second short of fifteen minutes, and compared with `<=`: an app last used 899 seconds ago
// still counts as in use, one at 900 does not. It has to agree with the 15 minutes named in the
// refusal in `preview_to_stop`.
constexpr std::uint64_t k_in_use_seconds = 899;

// Holds shared ownership of both, so they outlive a tool call that waits for a build or a page.
struct PreviewReach {
  std::shared_ptr<PreviewRegistry> registry;
  std::shared_ptr<PreviewStartHooks> hooks;
};

// Either one missing refuses the tool, so code that was handed a `PreviewReach` uses both pointers
// without checking them again.
std::expected<PreviewReach, std::string> preview_reach(const ToolCallContext& call) {
  PreviewReach reach{call.state<PreviewRegistry>(), call.state<PreviewStartHooks>()};
  if (!reach.registry || !reach.hooks) return std::unexpected(std::string("The preview browser is not available."));
  return reach;
}

bool is_orchestrator(const Session& s) { return s.role == SessionRole::orchestrator; }

// "Helper · shop" reads "Helper: shop" at the head of a note.
std::string note_label(const Session& caller) {
  std::string label = caller.label;
  // The middle dot takes two bytes in UTF-8, so four bytes are replaced by two. The next search
  // starts at `at + 2`, just past the inserted `: `, and every separator is replaced in one pass:
  // `A · B · C` becomes `A: B: C`.
  for (std::size_t at = label.find(" · "); at != std::string::npos; at = label.find(" · ", at + 2))
    label.replace(at, std::string(" · ").size(), ": ");
  return label;
}

// A preview holds one note, so each call overwrites the last. The notice goes out after the write,
// so whoever reads the preview on hearing it finds the new note.
void set_preview_note(PreviewRegistry& registry, const std::string& id, const std::string& note) {
  update_preview(registry, id, [&](Preview& p) { p.activity = note; });
  registry.notify_changed();
}

// The folder and app name the tool means: the named repository's (its own app for a helper in a
// worktree of that repository), or the asking session's own.
struct AppKey {
  // The repository's main folder even for a helper in a worktree; `app` is what tells the two
  // apart.
  std::string folder;
  // The id of the session whose worktree the app shows, or empty for the app run from the
  // repository's own checkout.
  std::optional<std::string> app;
};
std::expected<AppKey, std::string> app_of(const ToolCallContext& call, const std::optional<std::string>& repository,
                                          std::string_view orchestrator_refusal) {
  const Session& caller = call.caller;
  // A helper without a worktree of its own shares the checkout's app, so it gets no app name.
  const bool own_worktree = !is_orchestrator(caller) && caller.worktree;
  if (repository) {
    auto folder = repository_by_name(call.scope(), caller, *repository);
    if (!folder) return std::unexpected(std::move(folder.error()));
    // A helper h1 with a worktree of shop that names shop still gets its own app, `{shop, h1}`. If
    // it names another repository, it gets the app of that one's checkout, with no app name.
    const bool own = own_worktree && same_repository_text(*folder, caller.repo_path);
    return AppKey{*folder, own ? std::optional(caller.id) : std::nullopt};
  }
  // An orchestrator is not tied to one repository here, so nothing can be assumed for it. The
  // wording comes from the calling function because using and stopping a preview ask for different
  // things.
  if (is_orchestrator(caller)) return std::unexpected(std::string(orchestrator_refusal));
  return AppKey{caller.repo_path, own_worktree ? std::optional(caller.id) : std::nullopt};
}

// A built site whose work changed since it was built is built again and shown; a failed build
// leaves the last one showing with a note that says why.
std::expected<void, std::string> rebuild_when_changed(const PreviewReach& reach, const std::string& id) {
  PreviewRegistry& registry = *reach.registry;
  const auto preview = find_preview_by_id(registry, id);
  if (!preview || preview->state != "ready") return {};
  std::optional<std::string> built_from;
  std::shared_ptr<SiteServer> server;
  {
    // The lock covers just the copying of these two values. The build below can take long and
    // writes to the registry, so it runs with the lock released; the shared pointer keeps the
    // server alive meanwhile.
    auto work = registry.work.lock();
    if (!work) return {};
    const auto entry = (*work)->find(id);
    if (entry == (*work)->end() || !entry->second.has_build) return {};
    built_from = entry->second.built_from;
    server = entry->second.site_server;
  }
  const auto now = worktree_fingerprint(preview->dir);
  // Skipped only when both fingerprints are known and equal. If either is missing, nothing shows
  // that the build is current, so it is built again.
  if (now && built_from && *now == *built_from) return {};
  set_preview_note(registry, id, "Building it again: the work changed since it was built…");
  // The hook may be empty, which is turned into an ordinary build error so that both cases go
  // through the same branch below.
  auto built = reach.hooks->build ? reach.hooks->build(id, preview->repository_path, preview->dir)
                                  : std::unexpected(std::string("`npm` is not installed on this machine."));
  if (!built) {
    set_preview_note(registry, id, "Showing the last build. " + built.error());
    // Reported as success on purpose: the last build can still be opened and driven, and an error
    // here would make `preview_for_tool` refuse the whole call.
    return {};
  }
  auto page = preview_page_handle(registry, id);
  if (!page) return std::unexpected(std::move(page.error()));
  std::error_code ec;
  // Resolved to its real path so that the comparison with the server's root is not misled by links
  // or relative parts. The error code form does not throw on a failed lookup; such a failure leads
  // to the plain reload below.
  const auto fresh = std::filesystem::canonical(*built, ec);
  // Two ways to show the new build. If it landed in a folder other than the one being served, a
  // new server is needed, and with it a new address to go to. Otherwise the same server already
  // has the new files and a reload is enough.
  if (server && !ec && fresh != server->state()->root) {
    auto served = serve_site_folder(fresh);
    if (!served) return std::unexpected(std::move(served.error()));
    if (auto work = registry.work.lock()) {
      // Looked up again because the entry may have gone while the lock was released for the build.
      // The old server is stopped before its pointer is replaced.
      if (const auto entry = (*work)->find(id); entry != (*work)->end()) {
        if (entry->second.site_server) entry->second.site_server->stop();
        entry->second.site_server = *served;
      }
    }
    const std::string address = (*served)->address();
    // Stored on the preview as well, since `address_for` builds later addresses from `url` and
    // would otherwise lead back to the stopped server.
    update_preview(registry, id, [&](Preview& p) { p.url = address; });
    if (auto moved = cdp::cdp_navigate(*(*page)->connection, address); !moved) return moved;
  } else if (auto reloaded = cdp::cdp_reload_page(*(*page)->connection); !reloaded) {
    return reloaded;
  }
  set_preview_note(registry, id, "Built again from the work as it is now");
  return {};
}

// Finds the preview or, with `start`, makes one, then waits for it. Without `start` a missing
// preview is a refusal that points to browser_open, so a click or a look never launches an
// application.
std::expected<Preview, std::string> preview_for_tool(const ToolCallContext& call, const PreviewReach& reach,
                                                     const std::optional<std::string>& repository, bool start) {
  auto key = app_of(call, repository, "Name the repository whose preview to use.");
  if (!key) return std::unexpected(std::move(key.error()));
  PreviewRegistry& registry = *reach.registry;
  const auto found = find_preview(registry, key->folder, key->app);
  // A failed preview counts as none: with `start` it is started afresh, without it the agent is
  // told there is none.
  if (found && found->state != "failed") {
    // Entered under the caller's id, since who used the preview last, and when, decides in
    // `preview_to_stop` whether another session may stop it.
    touch_preview(registry, found->id, call.caller.id);
    // Rebuilding reloads or moves the page, so only the tools that open or check an app do it.
    // Doing it before a click or typing would wipe what the agent had just entered.
    if (start) {
      if (auto rebuilt = rebuild_when_changed(reach, found->id); !rebuilt) return std::unexpected(rebuilt.error());
    }
    // Fetched by id instead of returning `found`, which was read before the rebuild could change
    // the address.
    return wait_for_preview(registry, found->id);
  }
  if (!start) return std::unexpected(std::string("There is no preview of it yet; browser_open starts one."));
  auto started = start_preview(reach.registry, *reach.hooks, key->folder, key->app);
  if (!started) return std::unexpected(std::move(started.error()));
  touch_preview(registry, started->id, call.caller.id);
  return wait_for_preview(registry, started->id);
}

// What every browser tool starts with: the preview, its page and the actor's label.
struct OnPage {
  // A copy taken at the start of the call, so writes go through its id to the registry and not to
  // this.
  Preview preview;
  std::shared_ptr<PreviewPage> page;
  // Already in the form used at the head of a note, so tools put it in front of what was done.
  std::string actor;
  PreviewReach reach;
};
std::expected<OnPage, std::string> on_page(const ToolCallContext& call, const std::optional<std::string>& repository,
                                           bool start) {
  auto reach = preview_reach(call);
  if (!reach) return std::unexpected(std::move(reach.error()));
  auto preview = preview_for_tool(call, *reach, repository, start);
  if (!preview) return std::unexpected(std::move(preview.error()));
  auto page = preview_page_handle(*reach->registry, preview->id);
  if (!page) return std::unexpected(std::move(page.error()));
  return OnPage{std::move(*preview), std::move(*page), note_label(call.caller), std::move(*reach)};
}

// Asks for both in one evaluation, so they belong to the same moment even if the page is moving
// on. An answer of any other shape gives two empty strings, not an error: the tool then still
// succeeds, with the address left blank in its sentence.
std::pair<std::string, std::string> page_location_and_title(const cdp::CdpConnection& page) {
  const auto answer = cdp::cdp_evaluate(page, "[location.href, document.title]");
  if (!answer || !answer->is_array() || answer->size() != 2 || !(*answer)[0].is_string() || !(*answer)[1].is_string())
    return {"", ""};
  return {(*answer)[0].get<std::string>(), (*answer)[1].get<std::string>()};
}

// The first `count` characters of the page's words.
std::string page_text(const cdp::CdpConnection& page, std::size_t count) {
  // A document can lack a body for a while; the script then gives an empty string where reading
  // `innerText` of null would throw.
  const auto answer = cdp::cdp_evaluate(page, "document.body ? document.body.innerText : ''");
  if (!answer || !answer->is_string()) return "";
  const std::string& text = answer->get_ref<const std::string&>();
  std::size_t at = 0;
  // Each round passes one lead byte and then its continuation bytes, so the cut never falls inside
  // a character. With `né!` and a count of 2, `at` goes to 1 and then to 3, and the first three
  // bytes, `né`, are returned.
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && morvik::text::is_utf8_continuation(text[at])) ++at;
  }
  return text.substr(0, at);
}

// Reading empties the console, and browser_look and browser_console both read through here, so a
// line given by one is not repeated by the other.
std::vector<std::string> take_console_lines(PreviewPage& page) {
  // The page's events reach its console on a thread of their own: the lines of every event the page
  // had sent when the call came (the console output of a click just answered among them) are
  // waited for, a second at most, before the console is read.
  const std::uint64_t sent = page.connection ? page.connection->events_sent() : 0;
  // Ends as soon as the handled count reaches the count taken above; events sent later are not
  // waited for, so a chatty page cannot hold the call. Without a connection the count is 0 and
  // there is no wait.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
       page.console->handled.load() < sent && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto lines = page.console->lines_a.lock();
  if (!lines) return {};
  // Copied and cleared under the same lock, so a line that arrives in between can neither be lost
  // nor be given twice.
  std::vector<std::string> taken((*lines)->begin(), (*lines)->end());
  (*lines)->clear();
  return taken;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// An address the agent gave, taken relative to the preview's own origin unless it is whole.
std::string address_for(const Preview& preview, const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return url;
  std::string origin;
  if (preview.url) {
    const std::string& base = *preview.url;
    std::size_t at = 0;
    // Looks for the third slash: the first two follow the scheme's colon and the third begins the
    // path. Every search after the first starts one past the last hit, or it would find the same
    // slash again. With no third slash the whole address is the origin.
    for (int piece = 0; piece < 3 && at != std::string::npos; ++piece) at = base.find('/', at == 0 ? 0 : at + 1);
    origin = at == std::string::npos ? base : base.substr(0, at);
  }
  // Leading slashes are dropped and one is put back, so `cart`, `/cart` and `//cart` lead to the
  // same page. For an empty text or slashes alone the search finds nothing, and `min` brings its
  // huge result down to the length, leaving the root.
  return origin + "/" + url.substr(std::min(url.find_first_not_of('/'), url.size()));
}

struct OpenArgs {
  std::optional<std::string> repository;
  // Left out, the page stays where it is and the tool reports that.
  std::optional<std::string> url;
};
const json::Record<OpenArgs>& json_codec(json::Tag<OpenArgs>) {
  // Static because a reference to it is returned; it is built on the first call and shared by
  // later ones.
  static const auto codec = tool_arguments<OpenArgs>("OpenArgs")
                                .field("repository", &OpenArgs::repository, k_text | json::optional)
                                .field("url", &OpenArgs::url, k_text | json::optional);
  return codec;
}

struct TargetArgs {
  std::optional<std::string> repository;
  std::string target;
};
const json::Record<TargetArgs>& json_codec(json::Tag<TargetArgs>) {
  static const auto codec = tool_arguments<TargetArgs>("TargetArgs")
                                .field("repository", &TargetArgs::repository, k_text | json::optional)
                                .field("target", &TargetArgs::target, k_text);
  return codec;
}

struct TypeArgs {
  std::optional<std::string> repository;
  std::string target;
  std::string text;
  // Absent means false: the text is put in and Enter is not pressed.
  std::optional<bool> submit;
};
const json::Record<TypeArgs>& json_codec(json::Tag<TypeArgs>) {
  static const auto codec = tool_arguments<TypeArgs>("TypeArgs")
                                .field("repository", &TypeArgs::repository, k_text | json::optional)
                                .field("target", &TypeArgs::target, k_text)
                                .field("text", &TypeArgs::text, json::lenient)
                                .field("submit", &TypeArgs::submit, json::lenient | json::optional);
  return codec;
}

// `session` wins when both are given. With neither, a helper means its own app and an orchestrator
// is refused.
struct StopArgs {
  std::optional<std::string> repository;
  std::optional<std::string> session;
};
const json::Record<StopArgs>& json_codec(json::Tag<StopArgs>) {
  static const auto codec = tool_arguments<StopArgs>("StopArgs")
                                .field("repository", &StopArgs::repository, k_text | json::optional)
                                .field("session", &StopArgs::session, k_text | json::optional);
  return codec;
}

Answer open(const OpenArgs& a, const ToolCallContext& call) {
  auto on = on_page(call, a.repository, true);
  if (!on) return std::unexpected(std::move(on.error()));
  const cdp::CdpConnection& page = *on->page->connection;
  if (a.url) {
    if (auto moved = cdp::cdp_navigate(page, address_for(on->preview, *a.url)); !moved)
      return std::unexpected(std::move(moved.error()));
  }
  // Read back from the page after the move, so a redirect shows up in the answer and in the note
  // instead of the address that was asked for.
  const auto [address, title] = page_location_and_title(page);
  set_preview_note(*on->reach.registry, on->preview.id, on->actor + " opened " + address);
  return "The preview of " + on->preview.label + " shows " + address + " (“" + title +
         "”). The person sees it in the IDE.";
}

Answer click(const TargetArgs& a, const ToolCallContext& call) {
  auto on = on_page(call, a.repository, false);
  if (!on) return std::unexpected(std::move(on.error()));
  auto clicked = click_on_page(*on->page->connection, a.target);
  if (!clicked) return std::unexpected(std::move(clicked.error()));
  set_preview_note(*on->reach.registry, on->preview.id, on->actor + ": " + *clicked);
  return *clicked;
}

// Works through focus: the click puts it on the target, the script selects what is there, and the
// text goes to whatever has the focus. The order matters, as neither of the later steps names the
// target.
Answer type(const TypeArgs& a, const ToolCallContext& call) {
  auto on = on_page(call, a.repository, false);
  if (!on) return std::unexpected(std::move(on.error()));
  const cdp::CdpConnection& page = *on->page->connection;
  auto clicked = click_on_page(page, a.target);
  if (!clicked) return std::unexpected(std::move(clicked.error()));
  // Selecting the present content makes the inserted text replace it instead of joining it. An
  // element without a `select` method is left as it is, so there the text goes in at the caret.
  if (auto selected = cdp::cdp_evaluate(
          page, "(() => { const el = document.activeElement; if (el && 'select' in el) el.select(); return true })()");
      !selected)
    return std::unexpected(std::move(selected.error()));
  Json insert = Json::object();
  insert["text"] = a.text;
  if (auto typed = page.call("Input.insertText", std::move(insert)); !typed) return std::unexpected(typed.error());
  const bool submit = a.submit.value_or(false);
  if (submit) {
    // Enter is sent as a press and a release, as a keyboard would; 13 is its virtual key code.
    for (const char* kind : {"keyDown", "keyUp"}) {
      Json key = Json::object();
      key["type"] = kind;
      key["key"] = "Enter";
      key["code"] = "Enter";
      key["windowsVirtualKeyCode"] = 13;
      key["nativeVirtualKeyCode"] = 13;
      // The carriage return makes the press count as a typed character, which is what has a form
      // submitted. The release types nothing and so carries no text.
      if (std::string_view(kind) == "keyDown") key["text"] = "\r";
      if (auto pressed = page.call("Input.dispatchKeyEvent", std::move(key)); !pressed)
        return std::unexpected(pressed.error());
    }
  }
  const std::string sentence =
      *clicked + " Typed \"" + a.text + "\"" + (submit ? std::string(" and pressed Enter") : std::string()) + ".";
  set_preview_note(*on->reach.registry, on->preview.id, on->actor + ": " + sentence);
  return sentence;
}

// Leaves the preview's note alone, unlike click and type, because reading the console changes
// nothing the person sees.
Answer console(const RepositoryArgs& a, const ToolCallContext& call) {
  auto on = on_page(call, a.repository, false);
  if (!on) return std::unexpected(std::move(on.error()));
  const auto lines = take_console_lines(*on->page);
  return lines.empty() ? std::string("Nothing new on the page's console.") : join_lines(lines);
}

std::string age_text(std::uint64_t seconds) {
  // Minutes are rounded down: 59 gives `59 s`, while 60 and 119 both give `1 min`.
  return seconds < 60 ? std::to_string(seconds) + " s" : std::to_string(seconds / 60) + " min";
}

// Works in two steps: first which app is meant, by session, by an orchestrator's repository or by
// the caller's own place, then whether this caller may stop it. It ends nothing itself; `stop`
// does that with the preview it returns.
std::expected<Preview, std::string> preview_to_stop(const StopArgs& a, const ToolCallContext& call,
                                                    PreviewRegistry& registry) {
  const Session& caller = call.caller;
  SessionsContext& sessions = call.sessions();
  std::optional<Preview> chosen;
  if (a.session) {
    auto named = session_in_reach(sessions, caller, *a.session);
    if (!named) return std::unexpected(std::move(named.error()));
    chosen = find_preview(registry, named->repo_path, named->id);
    if (!chosen) return std::unexpected(named->label + " has no app running.");
  } else if (a.repository && is_orchestrator(caller)) {
    auto folder = repository_by_name(call.scope(), caller, *a.repository);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const auto listed = previews_of_repository(registry, *folder);
    std::vector<Preview> helpers;
    for (const Preview& p : listed)
      if (p.session) helpers.push_back(p);
    // A single helper's app is taken even when the checkout's app runs too, because the checkout's
    // could not be stopped here anyway. With two or more the tool does not guess, and lists them
    // with their session ids to pick from.
    if (helpers.size() == 1) {
      chosen = helpers.front();
    } else if (helpers.size() > 1) {
      std::string list;
      for (const Preview& p : helpers) list += (list.empty() ? "" : "; ") + p.label + " (session " + *p.session + ")";
      return std::unexpected(std::to_string(helpers.size()) + " apps of " + *a.repository +
                             " are running, each showing a helper's work: " + list +
                             ". Name the one to stop with `session`.");
    } else if (!listed.empty()) {
      // No app in the list has a session at this point, so this one runs from the checkout and
      // meets the refusal below, which explains more than saying that nothing runs.
      chosen = listed.front();
    } else {
      return std::unexpected(std::string("There is no app of it running."));
    }
  } else {
    auto key = app_of(call, a.repository, "Name the repository, or the session whose app to stop.");
    if (!key) return std::unexpected(std::move(key.error()));
    chosen = find_preview(registry, key->folder, key->app);
    if (!chosen) return std::unexpected(std::string("There is no app of it running."));
  }
  // Holds for every caller, orchestrators included, and comes before the question of who used the
  // app last.
  if (!chosen->session) {
    return std::unexpected("The app running from " + chosen->repository_name +
                           "'s checkout is the person's to stop: ask them, or stop the one showing your own work.");
  }
  // Read again because `chosen` is a copy and the preview may have ended since. If it has, the
  // check for use is skipped.
  if (const auto again = find_preview_by_id(registry, chosen->id); again && again->session) {
    const auto owner = find_session(*sessions.sessions, *again->session);
    const auto used = last_use_of_preview(registry, again->id);
    // Protects the owner only while its session is live and it was itself the last to use the app.
    // If another session drove it last, or the caller is the owner, stopping is allowed whatever
    // the age.
    if (owner && owner->live && used && used->session == owner->id && caller.id != owner->id) {
      const std::uint64_t now = registry.now();
      // The times are unsigned, so a use stamped later than `now` would wrap to a huge age and
      // look long abandoned; it counts as 0 instead.
      const std::uint64_t age = now > used->at ? now - used->at : 0;
      if (age <= k_in_use_seconds) {
        return std::unexpected(again->label + " is in use by " + owner->label + " (" + owner->id + "): it drove it " +
                               age_text(age) +
                               " ago. It is theirs while they use it; message them, or ask the person. Unused for "
                               "15 minutes, it stops by itself.");
      }
    }
  }
  return *chosen;
}

Answer stop(const StopArgs& a, const ToolCallContext& call) {
  // Does not go through `on_page`, so an app whose page cannot be reached can still be stopped,
  // and no wait for it to be ready comes first.
  auto reach = preview_reach(call);
  if (!reach) return std::unexpected(std::move(reach.error()));
  auto chosen = preview_to_stop(a, call, *reach->registry);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (auto ended = end_preview(*reach->registry, chosen->id); !ended) return std::unexpected(ended.error());
  return "Stopped " + chosen->label +
         ": its page and its development server. Its work is untouched; browser_open "
         "starts it again.";
}

// The look of the preview's application at every size, against the pictures its folder approved.
Answer check_look(const RepositoryArgs& a, const ToolCallContext& call) {
  auto reach = preview_reach(call);
  if (!reach) return std::unexpected(std::move(reach.error()));
  // Passes `start`, so the check may launch the app and first rebuilds a built site whose work
  // changed; the pictures then show the present work. The shared page is not fetched, as the check
  // is given just the address.
  auto preview = preview_for_tool(call, *reach, a.repository, true);
  if (!preview) return std::unexpected(std::move(preview.error()));
  if (!preview->url) return std::unexpected(std::string("The preview has no address yet."));
  auto report = run_look_check(call.data_folder(), preview->repository_name, preview->dir, *preview->url, std::nullopt);
  if (!report) return std::unexpected(std::move(report.error()));
  set_preview_note(*reach->registry, preview->id, note_label(call.caller) + ": checked the look at every size");
  std::string text = report->summary;
  for (const Shot& shot : report->shots) {
    text += "\n- " + shot.page + " at " + shot.size.name + " (" + std::to_string(shot.size.width) + "×" +
            std::to_string(shot.size.height) + "): " + std::string(shot_state_word(shot.state));
    if (shot.pixels != 0) text += ", " + std::to_string(shot.pixels) + " pixels differ";
    // File names on Linux can hold any bytes, while the answer has to be valid UTF-8, so bytes
    // that do not fit are replaced.
    text += " — now: " + text::lossy_utf8(shot.now.native());
    if (shot.marked) text += "; differences marked: " + text::lossy_utf8(shot.marked->native());
  }
  return text;
}

}  // namespace

Answer look_check(const ToolCallContext& call) { return with_arguments(call, check_look); }
Answer browser_open(const ToolCallContext& call) { return with_arguments(call, open); }
Answer browser_click(const ToolCallContext& call) { return with_arguments(call, click); }
Answer browser_type(const ToolCallContext& call) { return with_arguments(call, type); }
Answer browser_console(const ToolCallContext& call) { return with_arguments(call, console); }
Answer stop_preview(const ToolCallContext& call) { return with_arguments(call, stop); }

// Reads its arguments itself instead of using `with_arguments`, because it returns a list of
// content items where the other tools return one text.
ToolResult browser_look(const ToolCallContext& call) {
  auto args = json::read_args(json_codec(json::Tag<RepositoryArgs>{}), call.arguments, call.name);
  if (!args) return std::unexpected(std::move(args.error()));
  auto on = on_page(call, args->repository, false);
  if (!on) return std::unexpected(std::move(on.error()));
  const cdp::CdpConnection& page = *on->page->connection;
  const auto [address, title] = page_location_and_title(page);
  const bool on_screen = is_preview_on_screen(*on->reach.registry, on->preview.id);
  // Three states: empty when the preview is off screen and no picture was tried, an error when the
  // capture failed, or the picture's bytes. The first two give different sentences below, and
  // neither makes the tool fail.
  std::optional<std::expected<std::string, std::string>> picture;
  if (on_screen) picture = cdp::cdp_capture_screenshot(page, std::nullopt);
  const std::string words = page_text(page, k_page_text_characters);
  const auto lines = take_console_lines(*on->page);
  set_preview_note(*on->reach.registry, on->preview.id, on->actor + " looked at the page");
  std::string text = address + " — “" + title + "”\n\nWhat the page says:\n" + words;
  if (!lines.empty()) text += "\n\nThe console since the last look:\n" + join_lines(lines);
  if (!on_screen) {
    text +=
        "\n\nNo picture: the preview is not on the person's screen right now, and a page that is not shown draws "
        "nothing to picture. What it says and its console, above, are current; the picture comes back when the "
        "preview is open in Build.";
  } else if (!*picture) {
    text += "\n\nNo picture: " + picture->error() + ".";
  }
  // The text always comes first, so the address, words and console reach the agent even when no
  // image follows.
  std::vector<ContentItem> items{text_content_item(std::move(text))};
  if (picture && *picture)
    items.push_back(ContentItem{.type = "image", .data = crypto::base64_encode(**picture), .mime_type = "image/png"});
  return items;
}

}  // namespace morvik::ide::tool_bodies
