/*
 * Finds the repository of a project that holds the tokens file, renders its stylesheet, and shows,
 * refreshes or edits the copies kept by it and its users. The three public functions look the
 * project up and then go through find_token_source, whose variant tells found, absent and problem
 * apart. Reads go through token_folder, which prefers a kept design worktree to the checkout;
 * writes go through design_worktree_of, which has one made when needed. That can change the folder
 * read from, so both writing commands build their view after their writes.
 */
#include "ide/design/token_commands.hpp"

#include <variant>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

namespace sfs = std::filesystem;

// The codec is a function-local static, built on the first call and shared after, so the returned
// reference stays valid.
const json::Record<TokenCopy>& json_codec(json::Tag<TokenCopy>) {
  static const auto codec = json::record<TokenCopy>("TokenCopy")
                                .field("repository", &TokenCopy::repository)
                                .field("dir", &TokenCopy::dir)
                                .field("state", &TokenCopy::state);
  return codec;
}

// The strings are the JSON keys and need not match the members: provider_path goes out as
// providerPath.
const json::Record<TokensView>& json_codec(json::Tag<TokensView>) {
  static const auto codec = json::record<TokensView>("TokensView")
                                .field("project", &TokensView::project)
                                .field("provider", &TokensView::provider)
                                .field("providerPath", &TokensView::provider_path)
                                .field("tokens", &TokensView::tokens)
                                .field("copies", &TokensView::copies)
                                .field("problem", &TokensView::problem);
  return codec;
}

const json::Record<TokenChange>& json_codec(json::Tag<TokenChange>) {
  static const auto codec = json::record<TokenChange>("TokenChange")
                                .field("name", &TokenChange::name)
                                .field("var", &TokenChange::var)
                                .field("before", &TokenChange::before)
                                .field("after", &TokenChange::after)
                                .field("written", &TokenChange::written)
                                .field("view", &TokenChange::view);
  return codec;
}

namespace {

constexpr std::string_view k_tokens_file = "design/tokens.json";

// Owns copies of the repositories, so it does not depend on the list it was found in.
struct TokenSource {
  Repository provider;
  std::vector<DesignToken> tokens;
  std::string css;
  std::vector<Repository> users;
};
// Kept apart from the problem string because the view shows a project without tokens as empty,
// while the writing commands make it an error.
struct NoProvider {};
using Found = std::variant<TokenSource, NoProvider, std::string>;

// The design worktree while one is kept, live or stopped: a stopped session's worktree still holds
// the person's edits, which the checkout never sees, so reading the checkout then would write an
// older value back over them.
std::string token_folder(const DesignNeeds& needs, const std::string& path) {
  if (needs.sessions)
    if (auto kept = find_kept_design_session(*needs.sessions, path)) return kept->cwd;
  return path;
}

// The number of holders decides: none gives NoProvider, two or more give a sentence naming them,
// and exactly one is read, parsed and rendered.
Found find_token_source(const DesignNeeds& needs, const std::vector<Repository>& repositories) {
  std::vector<const Repository*> holders;
  for (const auto& r : repositories) {
    std::error_code ec;
    // With an error code passed, a path that cannot be examined counts as no tokens file instead
    // of throwing.
    if (sfs::is_regular_file(sfs::path(token_folder(needs, r.path)) / k_tokens_file, ec)) holders.push_back(&r);
  }
  if (holders.empty()) return NoProvider{};
  if (holders.size() > 1) {
    std::string names;
    for (std::size_t i = 0; i < holders.size(); ++i) names += (i ? " and " : "") + holders[i]->name;
    return names + " each have a " + std::string(k_tokens_file) +
           "; a project keeps its tokens in one place, and the others use that one.";
  }
  const Repository& provider = *holders.front();
  // The size limit is 16 << 20, that is 16,777,216 bytes.
  auto text = fs::read_text_file(sfs::path(token_folder(needs, provider.path)) / k_tokens_file, 16u << 20);
  if (!text) return provider.name + "'s " + std::string(k_tokens_file) + " could not be read: " + text.error().reason;
  auto tokens = parse_tokens(*text);
  if (!tokens) return provider.name + ": " + tokens.error();
  TokenSource source{provider, std::move(*tokens), {}, {}};
  source.css = tokens_stylesheet(source.tokens, provider.name);
  for (const auto& r : repositories)
    for (const auto& used : r.uses)
      if (used == provider.name) {
        // The break below adds a repository once even if its uses list names the provider twice.
        source.users.push_back(r);
        break;
      }
  return source;
}

std::expected<Project, std::string> project_named(const DesignNeeds& needs, const std::string& name) {
  return find_project(needs.projects.get(), name);
}

// The provider comes first, as it keeps a stylesheet copy too, and the users follow in project
// order. The pointers reach into source, which must outlive the list.
std::vector<const Repository*> copies_of(const TokenSource& source) {
  std::vector<const Repository*> out{&source.provider};
  for (const auto& u : source.users) out.push_back(&u);
  return out;
}

// Gives the folder to write to. Unlike token_folder it does not fall back to the checkout: without
// a session the caller gets a sentence instead of a path.
std::expected<std::string, std::string> design_worktree_of(const DesignNeeds& needs, const std::string& path) {
  if (!needs.sessions) return std::unexpected(std::string("This part of Morvik is not built yet."));
  auto session = ensure_design_session(*needs.sessions, path);
  if (!session) return std::unexpected(std::move(session.error()));
  return session->cwd;
}

}  // namespace

// Only a failed project look-up is an error here. Two providers or an unreadable tokens file still
// give a view with the sentence in problem; no provider leaves both provider and problem unset.
std::expected<TokensView, std::string> build_tokens_view(const DesignNeeds& needs, const std::string& name) {
  auto project = project_named(needs, name);
  if (!project) return std::unexpected(std::move(project.error()));
  TokensView view;
  view.project = project->name;
  Found found = find_token_source(needs, project->repositories);
  if (auto* problem = std::get_if<std::string>(&found)) {
    view.problem = *problem;
  } else if (auto* source = std::get_if<TokenSource>(&found)) {
    view.provider = source->provider.name;
    view.provider_path = source->provider.path;
    view.tokens = source->tokens;
    for (const Repository* r : copies_of(*source)) {
      const std::string folder = token_folder(needs, r->path);
      view.copies.push_back(TokenCopy{r->name, folder, tokens_css_state(folder, source->css)});
    }
  }
  return view;
}

// Stops at the first failure and leaves earlier copies written: if app succeeds and site fails,
// the caller gets site's sentence and app keeps its new stylesheet.
std::expected<TokensView, std::string> write_token_copies(const DesignNeeds& needs, const std::string& name) {
  auto project = project_named(needs, name);
  if (!project) return std::unexpected(std::move(project.error()));
  Found found = find_token_source(needs, project->repositories);
  if (auto* problem = std::get_if<std::string>(&found)) return std::unexpected(*problem);
  if (std::holds_alternative<NoProvider>(found))
    return std::unexpected("No repository in " + name + " provides tokens: none has a " + std::string(k_tokens_file) +
                           ".");
  const auto& source = std::get<TokenSource>(found);
  for (const Repository* r : copies_of(source)) {
    // Skipped before a worktree is asked for, so no design session is made for a copy that needs
    // no write.
    if (tokens_css_state(token_folder(needs, r->path), source.css) == "in-step") continue;
    auto worktree = design_worktree_of(needs, r->path);
    if (!worktree) return std::unexpected(std::move(worktree.error()));
    if (auto wrote = write_tokens_css(*worktree, source.css); !wrote) return std::unexpected(std::move(wrote.error()));
    reload_design_previews(needs, r->path);
  }
  return build_tokens_view(needs, name);
}

// Edits the tokens file first, then finds the source again and rewrites the copies from it. A
// failure part way returns only its sentence, and files already written stay changed.
std::expected<TokenChange, std::string> change_token(const DesignNeeds& needs, const std::string& name,
                                                     const std::string& token, const std::string& value) {
  auto project = project_named(needs, name);
  if (!project) return std::unexpected(std::move(project.error()));
  Found found = find_token_source(needs, project->repositories);
  if (auto* problem = std::get_if<std::string>(&found)) return std::unexpected(*problem);
  if (std::holds_alternative<NoProvider>(found))
    return std::unexpected("No repository in " + name + " provides tokens.");
  const auto& source = std::get<TokenSource>(found);
  const DesignToken* before = nullptr;
  for (const auto& t : source.tokens)
    if (t.name == token) {
      before = &t;
      break;
    }
  // Checked before any worktree is asked for, so a mistyped name leaves no design session behind.
  if (!before) return std::unexpected("There is no token called " + token + ".");
  TokenChange change{token, before->var, before->css, "", {}, {}};
  auto worktree = design_worktree_of(needs, source.provider.path);
  if (!worktree) return std::unexpected(std::move(worktree.error()));
  const sfs::path file = sfs::path(*worktree) / k_tokens_file;
  // The design worktree is made from the last commit, so a tokens file the checkout holds but git
  // does not is not in it: from here on the worktree is the token folder, and the answer is the one
  // every later call gives for it.
  std::error_code error;
  if (!sfs::is_regular_file(file, error)) return std::unexpected("No repository in " + name + " provides tokens.");
  auto text = fs::read_text_file(file, 16u << 20);
  if (!text)
    return std::unexpected(source.provider.name + "'s " + std::string(k_tokens_file) +
                           " could not be read: " + text.error().reason);
  // The edit works on text read from the worktree, because the tokens parsed above may have come
  // from the checkout.
  auto changed = set_token_value(*text, token, value);
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Parsed before it is written, so an edit that no longer parses is refused while the old file is
  // still in place.
  if (auto checked = parse_tokens(*changed); !checked) return std::unexpected(std::move(checked.error()));
  if (auto wrote = fs::write_file_atomic(file, *changed); !wrote)
    return std::unexpected("could not write " + file.string() + " (" + wrote.error().error.message() + ")");
  change.written.push_back(source.provider.name + ": " + std::string(k_tokens_file));
  // The first source still holds the old stylesheet; looking again reads the file just written and
  // renders the new one.
  Found again = find_token_source(needs, project->repositories);
  if (auto* problem = std::get_if<std::string>(&again)) return std::unexpected(*problem);
  if (std::holds_alternative<NoProvider>(again)) return std::unexpected(std::string("the token source went away"));
  const auto& second = std::get<TokenSource>(again);
  for (const Repository* r : copies_of(second)) {
    auto folder = design_worktree_of(needs, r->path);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto wrote = write_tokens_css(*folder, second.css);
    if (!wrote) return std::unexpected(std::move(wrote.error()));
    // The list names a copy only when the writer returned true, but the previews are reloaded
    // either way.
    if (*wrote) change.written.push_back(r->name + ": design/tokens.css");
    reload_design_previews(needs, r->path);
  }
  auto view = build_tokens_view(needs, name);
  if (!view) return std::unexpected(std::move(view.error()));
  change.view = std::move(*view);
  for (const auto& t : second.tokens)
    if (t.name == token) {
      // Taken from the parsed tokens, not from the value argument, so before and after are both
      // the token's css form.
      change.after = t.css;
      break;
    }
  return change;
}

}  // namespace morvik::ide
