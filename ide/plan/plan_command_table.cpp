/*
 * Reads and changes a project's plan, the files under design/plan in the repository that serves as
 * its home, and hands plan tasks to running helpers. A handler takes decoded arguments, finds the
 * shared PlanReach through reach_of, locates the home, and answers with the plan read afresh or
 * with a sentence saying why not. The handlers that edit plan files supply change_plan with a
 * function that checks the request and describes one file change; change_plan then applies and
 * commits it. Sending goes another way: it touches no plan file, tells the helper first and then
 * records links in the data folder. Registration at the end ties the handlers to their command
 * names.
 */
#include "ide/plan/plan_command_table.hpp"

#include <functional>

#include "common/clock.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/lines.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/files/opened_file.hpp"
#include "ide/files/room_file_url.hpp"
#include "ide/plan/plan_documents.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/plan/plan_tasks.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

// The error is a whole sentence meant to be read by the person: a refused command's answer carries
// it as its text, so word new ones that way.
template <class T>
using Answer = std::expected<T, std::string>;

// `opened` is the mark of what the editor opened (`sha256` of the plan's document or entry, "" for a
// file that was not there); without it the text is written whatever the file holds now.
struct WriteArgs {
  std::string project, kind, text;
  std::optional<std::string> opened;
};
// The tag argument only selects this overload by type. The codec is a function-local static, built
// on first use, so the returned reference stays valid for the life of the program. The other
// codecs here follow the same pattern.
const json::Record<WriteArgs>& json_codec(json::Tag<WriteArgs>) {
  static const auto codec = json::Record<WriteArgs>("WriteArgs")
                                .field("project", &WriteArgs::project)
                                .field("kind", &WriteArgs::kind)
                                .field("text", &WriteArgs::text)
                                .field("opened", &WriteArgs::opened, json::optional);
  return codec;
}
// Like WriteArgs, but for one file of a collection, so a name is needed too: kind "pages" with
// name "Home" is design/plan/pages/home.md.
struct EntryArgs {
  std::string project, kind, name, text;
  std::optional<std::string> opened;
};
const json::Record<EntryArgs>& json_codec(json::Tag<EntryArgs>) {
  static const auto codec = json::Record<EntryArgs>("EntryArgs")
                                .field("project", &EntryArgs::project)
                                .field("kind", &EntryArgs::kind)
                                .field("name", &EntryArgs::name)
                                .field("text", &EntryArgs::text)
                                .field("opened", &EntryArgs::opened, json::optional);
  return codec;
}

// Writes an editor's text as the whole of `file` (`rel` in the home), unless the file is no longer
// what the editor opened: then nothing is written and the sentence says so. The file is read again
// at the last moment before the write.
Answer<void> save_as_opened(const std::filesystem::path& file, const std::string& rel, std::string_view text,
                            const std::optional<std::string>& opened) {
  if (opened) {
    // The read result goes in unexamined, because a file that is missing now is also an answer:
    // with a mark of "" it is what the editor expects, with any other mark it means the file was
    // deleted since.
    if (auto same = check_as_opened(fs::read_text_file(file, k_plan_file_limit), rel, *opened); !same)
      return std::unexpected(same.error());
  }
  return write_file_creating_folder(file, text);
}
struct RemoveEntryArgs {
  std::string project, kind, name;
};
const json::Record<RemoveEntryArgs>& json_codec(json::Tag<RemoveEntryArgs>) {
  static const auto codec = json::Record<RemoveEntryArgs>("RemoveEntryArgs")
                                .field("project", &RemoveEntryArgs::project)
                                .field("kind", &RemoveEntryArgs::kind)
                                .field("name", &RemoveEntryArgs::name);
  return codec;
}
struct MarkArgs {
  std::string project;
  // The line of tasks.md itself, counted from 1, headings and blank lines included; not the task's
  // position among the tasks.
  std::uint64_t line = 0;
  // True ticks the task, false opens it again.
  bool done = false;
};
const json::Record<MarkArgs>& json_codec(json::Tag<MarkArgs>) {
  static const auto codec = json::Record<MarkArgs>("MarkArgs")
                                .field("project", &MarkArgs::project)
                                .field("line", &MarkArgs::line)
                                .field("done", &MarkArgs::done);
  return codec;
}
struct AddReferenceArgs {
  // Both texts are trimmed before use. After that `note` may be empty, while an empty `what` is
  // refused.
  std::string project, what, note;
};
const json::Record<AddReferenceArgs>& json_codec(json::Tag<AddReferenceArgs>) {
  static const auto codec = json::Record<AddReferenceArgs>("AddReferenceArgs")
                                .field("project", &AddReferenceArgs::project)
                                .field("what", &AddReferenceArgs::what)
                                .field("note", &AddReferenceArgs::note);
  return codec;
}
struct LineArgs {
  std::string project;
  std::uint64_t line = 0;
};
const json::Record<LineArgs>& json_codec(json::Tag<LineArgs>) {
  static const auto codec =
      json::Record<LineArgs>("LineArgs").field("project", &LineArgs::project).field("line", &LineArgs::line);
  return codec;
}
struct SendArgs {
  std::string project;
  std::vector<std::uint64_t> lines;
  std::string session;
};
const json::Record<SendArgs>& json_codec(json::Tag<SendArgs>) {
  static const auto codec = json::Record<SendArgs>("SendArgs")
                                .field("project", &SendArgs::project)
                                .field("lines", &SendArgs::lines)
                                .field("session", &SendArgs::session);
  return codec;
}
struct MockArgs {
  std::string project, name;
};
const json::Record<MockArgs>& json_codec(json::Tag<MockArgs>) {
  static const auto codec =
      json::Record<MockArgs>("MockArgs").field("project", &MockArgs::project).field("name", &MockArgs::name);
  return codec;
}

// What the person sees after sending: the plan with the new links already in it, and the exact
// words the helper was given.
struct SendAnswer {
  DesignPlan plan;
  std::string request;
  std::string to;       // the label of the helper that has it
  std::string outcome;  // how it went in: "sent", "queued" or "unconfirmed"
};
const json::Record<SendAnswer>& json_codec(json::Tag<SendAnswer>) {
  static const auto codec = json::Record<SendAnswer>("SendAnswer")
                                .field("plan", &SendAnswer::plan)
                                .field("request", &SendAnswer::request)
                                .field("to", &SendAnswer::to)
                                .field("outcome", &SendAnswer::outcome);
  return codec;
}

Answer<std::shared_ptr<PlanReach>> reach_of(CommandContext& ctx) {
  // The state may not be there, which becomes an ordinary refusal. The shared pointer keeps it
  // alive until the command is done.
  auto reach = ctx.state<PlanReach>();
  if (!reach) return std::unexpected(std::string(k_project_list_unavailable));
  return reach;
}

// One change of one plan file: its rel, the commit's summary, and the change itself.
struct PlanChange {
  // Relative to the home; the commit is limited to this path and its message names it, so it must
  // be the very file `apply` changes.
  std::string rel;
  std::string summary;
  // Kept apart from the preparation because change_plan has to look at the file's state after it
  // knows `rel` but before anything is written.
  std::function<Answer<void>()> apply;
};
using Prepare = std::function<Answer<PlanChange>(const std::filesystem::path& home)>;

// The writing procedure every plan change follows: the home (refused while an agent works there),
// the change prepared and checked, whether the file already had changes of its own, the change, and
// its commit of its own. The commit's outcome is not the command's: the change stands either way.
Answer<DesignPlan> change_plan(CommandContext& ctx, const std::string& project, const Prepare& prepare) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  // Asked before the change is prepared, so a home in use is refused without any plan file being
  // looked at.
  auto home_text = plan_home_for_writing(**reach, project);
  if (!home_text) return std::unexpected(home_text.error());
  const std::filesystem::path home = *home_text;
  auto change = prepare(home);
  if (!change) return std::unexpected(change.error());
  const std::string name = person_name((*reach)->data_folder);
  // A name that is missing or only white space would leave a gap in the commit message, so a
  // general word stands in.
  const std::string person = text::trim_white_space(name).empty() ? "the person" : name;
  const std::string message = "Plan: " + change->summary + "\n\nWritten by " + person +
                              " in the Morvik IDE's Design room. This commit carries only " + change->rel + ".";
  // This must come before `apply`: afterwards the file differs from the last commit in any case,
  // and the person's own uncommitted edits could no longer be told from this change. If they had
  // edited tasks.md by hand, a tick is still written, but no commit is made that would sweep their
  // edits in.
  const auto already_changed = file_already_changed(home, change->rel);
  // A change that fails ends here, before the commit, so no commit claims something that was not
  // done.
  if (auto applied = change->apply(); !applied) return std::unexpected(applied.error());
  (void)commit_plan_change(home, change->rel, already_changed, message);
  // Read from disk again rather than built from the arguments, so line numbers and marks in the
  // answer match the file as it is now.
  return plan_with_links(**reach, project, home);
}

// A missing file counts as an empty list, so the first reference can create it. Any other failure
// is passed on: treating an unreadable file as empty would let plan_add_reference replace it with
// a single entry.
Answer<std::string> read_references(const std::filesystem::path& file) {
  auto text = fs::read_text_file(file, fs::k_state_file_limit);
  if (text) return std::move(*text);
  if (text.error().kind == fs::ReadError::Kind::missing) return std::string();
  return std::unexpected("the references cannot be read (" + text.error().reason + ")");
}

// Uses plan_home, not plan_home_for_writing, so the plan can still be read while an agent works in
// the home.
Answer<DesignPlan> plan_get(const ProjectArgs& a, CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  auto home = plan_home(**reach, a.project);
  if (!home) return std::unexpected(home.error());
  return plan_with_links(**reach, a.project, *home);
}

Answer<DesignPlan> plan_write(const WriteArgs& a, CommandContext& ctx) {
  return change_plan(ctx, a.project, [&](const std::filesystem::path& home) -> Answer<PlanChange> {
    auto rel = plan_document_rel(a.kind);
    if (!rel) return std::unexpected(rel.error());
    // Dereferenced without a check because plan_document_rel has just accepted the same kind; keep
    // the two in this order.
    const auto file = *plan_document_path(home, a.kind);
    // The arguments are captured by reference, which holds only because change_plan runs `apply`
    // before it returns. `file` and `rel` are locals of this function, gone by then, and so are
    // copied.
    return PlanChange{*rel, *rel + " written",
                      [file, rel = *rel, &a] { return save_as_opened(file, rel, a.text, a.opened); }};
  });
}

Answer<DesignPlan> plan_write_entry(const EntryArgs& a, CommandContext& ctx) {
  return change_plan(ctx, a.project, [&](const std::filesystem::path& home) -> Answer<PlanChange> {
    // The name is turned into a file name here, and different spellings can meet: "Sign in" and
    // "sign-in!" both give mock/sign-in.html, so the second write replaces the first.
    auto entry = plan_entry_path(home, a.kind, a.name);
    if (!entry) return std::unexpected(entry.error());
    return PlanChange{entry->rel, entry->rel + " written",
                      [entry = *entry, &a] { return save_as_opened(entry.full, entry.rel, a.text, a.opened); }};
  });
}

// Takes no mark of what was opened, so the entry is removed whatever it holds now.
Answer<DesignPlan> plan_remove_entry(const RemoveEntryArgs& a, CommandContext& ctx) {
  return change_plan(ctx, a.project, [&](const std::filesystem::path& home) -> Answer<PlanChange> {
    auto entry = plan_entry_path(home, a.kind, a.name);
    if (!entry) return std::unexpected(entry.error());
    return PlanChange{
        entry->rel, entry->rel + " taken out", [entry = *entry]() -> Answer<void> {
          std::error_code ec;
          // std::filesystem::remove returns false with no error when there was nothing to remove.
          // That case is made an error here, or taking out an absent entry would count as a change
          // and go on to the commit.
          if (!std::filesystem::remove(entry.full, ec) && !ec)
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
          if (ec) return std::unexpected(entry.rel + " could not be taken out (" + text::os_error_text(ec) + ")");
          return {};
        }};
  });
}

Answer<DesignPlan> plan_mark(const MarkArgs& a, CommandContext& ctx) {
  return change_plan(ctx, a.project, [&](const std::filesystem::path& home) -> Answer<PlanChange> {
    // Looked up only to word the commit message. It stays empty when no task is on that line, and
    // the refusal then comes from mark_plan_task in `apply`, before the message is used.
    std::string task;
    for (const PlanTask& t : plan_documents(home).tasks)
      if (t.line == a.line) {
        task = t.text;
        break;
      }
    const std::string rel = std::string(k_plan_folder) + "/tasks.md";
    return PlanChange{rel, "\u201c" + task + "\u201d " + (a.done ? "ticked" : "reopened"),
                      [home, &a] { return mark_plan_task(home, a.line, a.done); }};
  });
}

// Appends one list item to references.md, starting the file with its heading when there is nothing
// in it yet.
Answer<DesignPlan> plan_add_reference(const AddReferenceArgs& a, CommandContext& ctx) {
  return change_plan(ctx, a.project, [&](const std::filesystem::path& home) -> Answer<PlanChange> {
    const std::string what(text::trim_white_space(a.what));
    const std::string note(text::trim_white_space(a.note));
    if (what.empty()) return std::unexpected("Say which app, or paste its address.");
    const auto file = *plan_document_path(home, "references");
    auto existing = read_references(file);
    if (!existing) return std::unexpected(existing.error());
    // Trailing blank lines are dropped so the new item follows the last one directly, and so a
    // file of only white space is treated as new.
    std::string body(text::trim_white_space_end(*existing));
    body = body.empty() ? "# Apps I like\n\n" : body + "\n";
    const bool web = what.starts_with("http://") || what.starts_with("https://");
    body += "- " + (web ? "<" + what + ">" : what) + (note.empty() ? "" : " \u2014 " + note) + "\n";
    return PlanChange{std::string(k_plan_folder) + "/references.md", "an app liked \u2014 " + what,
                      [file, body] { return write_file_creating_folder(file, body); }};
  });
}

Answer<DesignPlan> plan_remove_reference(const LineArgs& a, CommandContext& ctx) {
  return change_plan(ctx, a.project, [&](const std::filesystem::path& home) -> Answer<PlanChange> {
    const auto file = *plan_document_path(home, "references");
    // Unlike adding, a missing file is a refusal here, since there is no reference to take out.
    auto read = fs::read_text_file(file, fs::k_state_file_limit);
    if (!read) return std::unexpected("the references cannot be read (" + read.error().reason + ")");
    const auto references = parse_plan_references(*read);
    // Only a line that holds a reference may go; otherwise a stale or wrong number could delete
    // the heading or the person's own prose.
    if (std::ranges::find(references, a.line, &PlanReference::line) == references.end())
      return std::unexpected("line " + std::to_string(a.line) + " is not a reference");
    std::string kept;
    std::uint64_t number = 0;
    // Tells whether a line has been kept yet. Testing `kept.empty()` instead would lose the line
    // break after a blank first line.
    bool first = true;
    for (std::string_view line : text::split_lines(*read)) {
      if (++number == a.line) continue;
      kept += (first ? "" : "\n") + std::string(line);
      first = false;
    }
    // The loop puts breaks only between lines, so the file's final one is restored here, and only
    // if it had one.
    if (read->ends_with('\n')) kept += '\n';
    return PlanChange{std::string(k_plan_folder) + "/references.md", "an app liked taken out",
                      [file, kept] { return write_file_creating_folder(file, kept); }};
  });
}

// Where the person can go instead when the session picked cannot build the tasks.
constexpr std::string_view k_way_on =
    "start a helper on it in the Team room, or send it to a helper of the project that is running.";

// The helper of `project` that can build every picked task: a live AI helper (not a shell, a reader
// or an orchestrator, which in this build is offered none of the program's tools and so cannot
// start one) working in a repository of the project, the one each task names when it names one.
Answer<Session> builder_of(const PlanReach& reach, const std::string& project, const std::string& id,
                           const std::vector<PlanTask>& picked) {
  // With no session list at hand, the session is reported as not there. The checks that follow run
  // from the session itself to its repository, and the first that fails gives the sentence: an
  // orchestrator that has ended is said to have ended.
  const auto session = reach.sessions ? find_session(*reach.sessions, id) : std::nullopt;
  if (!session) return std::unexpected("There is no session " + id + ": " + std::string(k_way_on));
  if (!session->live)
    return std::unexpected(session->label + " has ended, so it cannot build it: " + std::string(k_way_on));
  if (session->role == SessionRole::orchestrator)
    return std::unexpected(
        session->label + " cannot start a helper in this build: it is offered none of the program's tools. Instead, " +
        std::string(k_way_on));
  if (session->role != SessionRole::agent || session->agent == AgentKind::shell)
    return std::unexpected(session->label + " is not an AI helper, so it cannot build it: " + std::string(k_way_on));
  auto found = find_project(reach.projects.get(), project);
  if (!found) return std::unexpected(std::move(found.error()));
  // Compared by path, not by name, because a folder elsewhere may share a repository's name.
  const auto repository = std::ranges::find_if(
      found->repositories, [&](const Repository& r) { return fs::same_path_key(r.path, session->repo_path); });
  if (repository == found->repositories.end())
    return std::unexpected(session->label + " works in " + session->repo_name + ", which is not a repository of " +
                           project + ": " + std::string(k_way_on));
  // One task meant for another repository refuses the whole request, so a request is never sent in
  // part. A task that names no repository fits any of the project's.
  for (const PlanTask& task : picked)
    if (task.repository && *task.repository != repository->name)
      return std::unexpected("\u201c" + task.text + "\u201d is for " + *task.repository + ", and " + session->label +
                             " works in " + repository->name + ": start a helper on it in " + *task.repository +
                             ", or send it to one working there.");
  return *session;
}

// A task is told to the helper that builds it before the plan says it was sent, and its link names
// that helper, so the plan shows who builds it and ticks it when that helper's work lands.
Answer<SendAnswer> plan_send(const SendArgs& a, CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  // plan_home is enough, since no file in the home is written: tasks can be sent to a helper that
  // is itself working there.
  auto home = plan_home(**reach, a.project);
  if (!home) return std::unexpected(home.error());
  // The tasks are read from disk now, so a line ticked or moved since the person looked is not
  // sent on old knowledge.
  const auto picked = open_tasks_on_lines(plan_documents(*home).tasks, a.lines);
  if (picked.empty())
    return std::unexpected(
        "There is no open task on those lines of the plan: it may have been ticked or edited. Read it again.");
  auto helper = builder_of(**reach, a.project, a.session, picked);
  if (!helper) return std::unexpected(helper.error());
  // The home's folder name leads the path, as in "ui/design/plan/tasks.md", because the helper may
  // be working in another repository.
  std::string request = "Build " + std::string(picked.size() == 1 ? "this task" : "these tasks") + " from " +
                        a.project + "'s plan (" + std::string(fs::last_component(*home)) + "/design/plan/tasks.md):";
  for (const PlanTask& task : picked) {
    request += "\n- line " + std::to_string(task.line) + ": " + task.text;
    if (task.repository) request += " (in " + *task.repository + ")";
  }
  const bool one = picked.size() == 1;
  request += std::string("\nBuild ") + (one ? "it" : "them") + " where you work; when your work lands, the IDE ticks " +
             (one ? "it" : "each") + " in the plan. If a task needs a decision first, ask me before starting it.";
  // `tell` is a function that may not be set; calling an empty std::function would throw.
  if (!(*reach)->tell) return std::unexpected(helper->label + " cannot be told anything now: " + std::string(k_way_on));
  // Must come before the links are written: if the helper does not get the request, the command
  // returns here and no task is marked as sent.
  auto told = (*reach)->tell(helper->id, request);
  if (!told) return std::unexpected(helper->label + " did not get the task, so it is not marked sent. " + told.error());
  const std::uint64_t now = now_secs();
  auto written = change_plan_tasks((*reach)->data_folder, [&](std::vector<Link>& links) {
    for (const PlanTask& task : picked) {
      // Replaces a link for the same task that names no session, so the task is not listed twice.
      // Links that name a session are left, even for the same text.
      std::erase_if(links, [&](const Link& l) {
        return l.project == a.project && fs::same_path_nocase(l.home, *home) && l.text == task.text && !l.session;
      });
      links.push_back(Link{.project = a.project,
                           .home = *home,
                           .line = task.line,
                           .text = task.text,
                           .sent_at = now,
                           .session = helper->id,
                           .label = helper->label});
    }
  });
  // The helper already has the request at this point and it cannot be taken back, so the sentence
  // says both what was done and what was not.
  if (!written)
    return std::unexpected("Sent to " + helper->label + ", but the plan could not remember it (" + written.error() +
                           "), so it will not tick the task when the work lands.");
  // The plan is read after the links are stored, so the answer already shows these tasks as sent.
  return SendAnswer{plan_with_links(**reach, a.project, *home), std::move(request), helper->label, std::move(*told)};
}

Answer<std::string> plan_mock_url(const MockArgs& a, CommandContext& ctx) {
  auto reach = reach_of(ctx);
  if (!reach) return std::unexpected(reach.error());
  auto home = plan_home(**reach, a.project);
  if (!home) return std::unexpected(home.error());
  auto entry = plan_entry_path(*home, "mock", a.name);
  if (!entry) return std::unexpected(entry.error());
  std::error_code ec;
  // The error code overload does not throw, and a path that cannot be examined reads as no page.
  // Without this check the command would hand out an address for a page that is not there.
  if (!std::filesystem::is_regular_file(entry->full, ec))
    return std::unexpected("There is no mock page called " + a.name + ".");
  return room_file_url(*home, entry->rel, false);
}

}  // namespace

void register_plan_commands(CommandRegistry& commands) {
  // Every handler reads files, and most also write, commit or wait for a helper to be told, so all
  // are registered as blocking work.
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("plan_get", plan_get, blocking);
  commands.add("plan_write", plan_write, blocking);
  commands.add("plan_write_entry", plan_write_entry, blocking);
  commands.add("plan_remove_entry", plan_remove_entry, blocking);
  commands.add("plan_mark", plan_mark, blocking);
  commands.add("plan_add_reference", plan_add_reference, blocking);
  commands.add("plan_remove_reference", plan_remove_reference, blocking);
  commands.add("plan_send", plan_send, blocking);
  commands.add("plan_mock_url", plan_mock_url, blocking);
}

}  // namespace morvik::ide
