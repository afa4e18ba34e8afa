/*
 * Builds everything the permissions screen shows for one project and registers the JSON codecs
 * that carry it. permissions_view_record gathers accounts, projects and installed extensions from
 * the context and hands them to build_permissions_view, which reads the permission record, the
 * policy and the waivers from the data folder and turns them into finished sentences. A project
 * list that failed to load, or a project not in it, ends the build with an error; problems with
 * the permission or policy files travel inside the view instead. The wording helpers at the top
 * hold no state, so each call builds its view afresh.
 */
#include "ide/permissions/permissions_view.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/json/read.hpp"
#include "common/text/concat.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/git/git.hpp"
#include "ide/permissions/permissions_context.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/projects/permissions_path.hpp"
#include "ide/projects/projects_file.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

// An account as a sentence names it: by its label, except the person's usual account of an app,
// whose label ("as usual") needs the app's name: "Claude Code as usual".
std::string account_phrase(const Account& account) {
  if (account.label.starts_with("as ")) return text::concat(vendor_name(account.vendor), " ", account.label);
  return account.label;
}

// The rows are fixed text, independent of any project's record, and run from the strictest level
// to the loosest. They only describe the levels and enforce nothing, so a change in what a level
// does has to be repeated here by hand. Only when_it_matters is marked as recommended.
std::vector<LevelRow> level_rows() {
  using L = PermissionLevel;
  return {
      {L::every_step, "Ask me every step",
       "Every change an agent makes waits for you. Reading and asking you never do.",
       "Nothing that costs money happens without you.", false},
      {L::when_it_matters, "Ask when it matters",
       "What you count as an ask waits for you, and so does whatever an agent may only propose. Routine work runs.",
       "Spending is an ask unless you take it off the list; even then, never without a monthly limit.", true},
      {L::within_budget, "Run within my budget",
       "Agents act without asking, except what you count as an ask. Money only within your monthly limit.",
       "Real money, billed monthly, only once you have set a monthly limit and only below it; past it, or when the "
       "spend can't be known, it asks.",
       false},
      {L::dont_ask, "Don't ask",
       "Agents act without asking \u2014 still never past what you refuse, never past your monthly limit, never "
       "holding your keys, never writing where another agent writes.",
       "The same limit holds: past it, or when the spend can't be known, it still asks.", false},
  };
}

// The part of an amount after the point. The zero padding matters: 1205 cents leave 1205 % 100 =
// 5, which must become "05", or 12.05 would read as 12.5.
std::string two_digits(std::uint64_t cents) {
  // Two digits and the terminator fit, because the remainder is at most 99; taking it before the
  // cast also keeps a large 64-bit amount from being cut.
  char text[4];
  std::snprintf(text, sizeof text, "%02u", static_cast<unsigned>(cents % 100));
  return text;
}

std::string this_computer() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    // A variable that is set but empty is passed over like a missing one, so the caller never gets
    // an empty name.
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  }
  return "this computer";
}

// This order is the order on the screen, both for the rows of asks and for the closing "doing"
// rows of the reach list. An area left out of it appears in neither.
constexpr PermissionArea k_shown_areas[] = {
    PermissionArea::repositories, PermissionArea::landing,  PermissionArea::helpers,  PermissionArea::messages,
    PermissionArea::plan,         PermissionArea::preview,  PermissionArea::accounts, PermissionArea::extensions,
    PermissionArea::network,      PermissionArea::spending, PermissionArea::decisions};

}  // namespace

// The state decides which other fields are filled: an unknown spend carries only the reason, a
// known one only the amount, currency and source.
SpentView spent_view(const Spent& spent) {
  if (!spent.known) return {.state = "unknown", .why = spent.why};
  return {.state = "known", .cents = spent.cents, .currency = spent.currency, .source = spent.source};
}

// Collects the distinct outcome words of the area's actions, so the size of the set tells whether
// they agree. If one action gives "acts" and another "asks", the set holds two words and the
// answer is "some of it asks you"; if ten actions all give "asks", it holds one and the answer is
// "asks you". The returned views point at string literals, so they stay valid after the set is
// gone.
std::string_view area_phrase(const Permissions& record, PermissionArea area) {
  std::set<std::string_view> words;
  const auto weigh = [&](ActionGate gate) {
    // Each verdict is taken for an action that changes something, with the spend unknown, so the
    // phrase describes that case and not a project whose spend is known to be below its limit.
    words.insert(outcome_word(
        permission_verdict(record, {.areas = {area}, .changes = true, .gate = gate}, unknown_spend()).outcome));
  };
  for (const CatalogAction& action : action_catalog()) {
    if (!action.tool.empty() && action_risk_class(action.id) == area) weigh(action.gate);
  }
  // An area without callable actions is weighed once as a plain action. This also guarantees at
  // least one word, which the dereferences of words.begin() below rely on.
  if (words.empty()) weigh(ActionGate::acts);
  if (words.size() > 1) return "some of it asks you";
  if (*words.begin() == "acts") return "agents do it without asking";
  if (*words.begin() == "asks") return "asks you";
  return "agents never do it";
}

// The name must match a project's name exactly. An unusable permissions file is no error here: its
// message goes into view.problem, and the view is built from the record that the read returned.
std::expected<PermissionsView, std::string> build_permissions_view(
    const std::filesystem::path& data_folder, std::string_view project,
    const std::expected<std::vector<Project>, std::string>& projects, const std::vector<Account>& accounts,
    std::span<const extensions::InstalledExtension> installed) {
  PermissionsRead read = read_permissions_checked(data_folder, project);
  if (!projects) return std::unexpected(projects.error());
  const auto found = std::ranges::find_if(*projects, [&](const Project& p) { return p.name == project; });
  if (found == projects->end()) return std::unexpected(text::concat("There is no project called \"", project, "\"."));

  PermissionsView view;
  // Refers into `read`, so the record must stay in place until the last use of this name; that is
  // why it is moved into the view only at the very end.
  const Permissions& record = read.record;
  // Depends only on whether the record has a `by`, not on whether a permissions file exists.
  view.set = record.by.has_value();
  view.levels = level_rows();
  for (PermissionArea area : k_shown_areas) {
    const std::string_view fixed = always_yours_text(area);
    // An area with no fixed text gets no value rather than an empty string, so a reader can tell a
    // fixed row by the presence of the field.
    view.asks.push_back({area, std::string(area_title(area)), effective_choice(record, area),
                         fixed.empty() ? std::nullopt : std::optional<std::string>(fixed)});
  }
  // One value feeds both view.spent and the spending row further down, so the two cannot disagree.
  const Spent spent = unknown_spend();
  view.spent = spent_view(spent);
  view.file = project_permissions_path(data_folder, project).string();
  view.problem = std::move(read.problem);

  // Rows are appended area by area (repositories, services, machines, spending, doing), so the
  // rows of one area stay together without sorting.
  auto& reach = view.reach;
  for (const Repository& repository : found->repositories) {
    // Whether the folder has a Git top folder picks the sentence: separate copies for a tracked
    // repository, one agent at a time for a plain folder. The check is made for each repository,
    // so the time to build the view grows with their number.
    const bool tracked = repository_top_folder(repository.path).has_value();
    reach.push_back({"repositories",
                     tracked ? text::concat(repository.name,
                                            ": agents work in copies of their own; the checkout changes only when "
                                            "work lands.")
                             : text::concat(repository.name,
                                            ": a plain folder with no history \u2014 one agent at a time works in it "
                                            "directly."),
                     repository.path});
  }
  if (found->repositories.empty())
    reach.push_back({"repositories", "No repositories yet: agents here can touch none.", ""});
  bool github = false;
  for (const Account& account : accounts) {
    if (account.vendor != Vendor::github) continue;
    github = true;
    // One row per GitHub account, named by `who` if present, else by its label. A label that
    // already begins with "as " goes through account_phrase, since prefixing it here would give
    // "GitHub as as usual"; a label "work" gives "GitHub as work".
    reach.push_back({"services",
                     text::concat(account.who                        ? "GitHub as " + *account.who
                                  : account.label.starts_with("as ") ? account_phrase(account)
                                                                     : "GitHub as " + account.label,
                                  ": through GitHub's own sign-in, never a key Morvik holds."),
                     account.folder.value_or("gh")});
  }
  // Without a stored GitHub account the list still says how GitHub is reached, so the service is
  // never left out.
  if (!github)
    reach.push_back(
        {"services", "GitHub: through GitHub's own tool and sign-in on this computer, for what you approve.", "gh"});
  for (const extensions::InstalledExtension& extension : installed) {
    // Works from what was granted to the extension, not from what its manifest asks for. A
    // disabled extension, one without this grant and one whose grant lists no hosts get no row.
    const auto& granted = extension.choices.granted.network_connect;
    if (!extension.choices.enabled || !granted || granted->hosts.empty()) continue;
    std::string hosts;
    for (const std::string& host : granted->hosts) hosts += (hosts.empty() ? "" : ", ") + host;
    reach.push_back({"services", text::concat(extension.manifest.name, " (an extension) reaches ", hosts, "."),
                     extension.manifest.id});
  }
  reach.push_back({"services", "Your app's preview runs its development server on this computer only.", "127.0.0.1"});
  reach.push_back({"machines",
                   "This computer only: no agent runs anywhere else, and nothing is sent elsewhere unasked.",
                   this_computer()});
  // The sentence comes from the limit in the record and the exact text from the spend,
  // independently: a limit can be shown beside an unknown spend.
  reach.push_back(
      {"spending",
       record.monthly_limit ? text::concat("Real money: up to ", amount_text(*record.monthly_limit),
                                           ", billed monthly; past it, or while the spend can't be known, agents ask.")
                            : std::string("Real money: none without you \u2014 no monthly limit is set."),
       spent.known ? text::concat("spent this month: ", spent.currency, " ", std::to_string(spent.cents / 100), ".",
                                  two_digits(spent.cents), " (", spent.source, ")")
                   : text::concat("spent this month: unknown \u2014 ", spent.why)});
  // Accounts other than GitHub, joined with "; ". With no such account the text stays empty, and
  // the row below is still added.
  std::string plans;
  for (const Account& account : accounts) {
    if (account.vendor == Vendor::github) continue;
    if (!plans.empty()) plans += "; ";
    plans += account.plan ? text::concat(account_phrase(account), " \u2014 ", *account.plan, " plan")
                          : text::concat(account_phrase(account), " \u2014 plan unknown");
  }
  reach.push_back({"spending",
                   "Helpers run on your plans' room; a helper on an account whose plan Morvik can't read may cost real "
                   "money, so it counts as spending.",
                   plans});
  for (PermissionArea area : k_shown_areas)
    reach.push_back({"doing", text::concat(area_title(area), ": ", area_phrase(record, area), "."), ""});
  // Only the problems of the policy are shown. The call reads the policy files again, so a
  // repaired file drops its message the next time the view is built.
  view.policy_problems = effective_policy(data_folder).problems;
  // Waivers are listed whether or not they were answered or have run out; waiver_in_force is not
  // consulted. A waiver file that cannot be read yields no rows, because read_waivers turns it
  // into an empty list.
  for (const Waiver& waiver : read_waivers(data_folder)) {
    // Paths are compared as plain text, so a waiver belongs to the project only if its path is
    // spelled exactly as in the project's list.
    if (std::ranges::none_of(found->repositories, [&](const Repository& r) { return r.path == waiver.repository; }))
      continue;
    std::string who = waiver.label;
    // The separator is four bytes in UTF-8, since the middle dot takes two, and that is the 4 in
    // the replacement: "A · B" becomes "A: B". Each pass shortens the text by two bytes, so the
    // loop ends.
    for (std::size_t at = who.find(" \u00B7 "); at != std::string::npos; at = who.find(" \u00B7 ", at))
      who.replace(at, 4, ": ");
    // "/work/site" gives "site". A path that ends in a slash has an empty file name, and the
    // sentence below then falls back to the whole path.
    const std::string where = std::filesystem::path(waiver.repository).filename().string();
    std::string what;
    for (const std::string& phrase : act_phrases(waiver.acts)) {
      if (!what.empty()) what += ", ";
      what += phrase;
    }
    view.waivers.push_back({waiver.id, who, waiver.repository, waiver.reason, waiver.asked_at,
                            text::concat(who, " asked to act directly in ", where.empty() ? waiver.repository : where,
                                         " for ", std::to_string(waiver.minutes), " minutes \u2014 ", what,
                                         " \u2014 because: ", waiver.reason, ".")});
  }
  // Must stay after the last use of `record`, which would otherwise read a moved-from object.
  view.permissions = std::move(read.record);
  return view;
}

// Each store in the context may be null. Missing accounts or extensions count as empty lists,
// while a missing project store becomes an error that build_permissions_view returns, because no
// project can be looked up without it.
std::expected<PermissionsView, std::string> permissions_view_record(const PermissionsContext& context,
                                                                    std::string_view project) {
  std::vector<Account> accounts;
  if (context.accounts) accounts = context.accounts->snapshot().accounts;
  const auto projects = context.projects
                            ? context.projects->projects_snapshot()
                            : ProjectsStore::Content(std::unexpected(std::string(k_project_list_unavailable)));
  std::vector<extensions::InstalledExtension> installed;
  if (context.extensions) installed = installed_extensions(context.extensions->folder);
  return build_permissions_view(context.data_folder, project, projects, accounts, installed);
}

// The codec is a function-local static, built on first use and then shared by reference, as are
// the others below. The optional fields are left out of the JSON when empty, which gives the two
// shapes of spend.
const json::Record<SpentView>& json_codec(json::Tag<SpentView>) {
  static const auto codec = json::Record<SpentView>("Spent")
                                .field("state", &SpentView::state)
                                .field("why", &SpentView::why, json::defaulted | json::omit_empty)
                                .field("cents", &SpentView::cents, json::defaulted | json::omit_empty)
                                .field("currency", &SpentView::currency, json::defaulted | json::omit_empty)
                                .field("source", &SpentView::source, json::defaulted | json::omit_empty);
  return codec;
}

const json::Record<LevelRow>& json_codec(json::Tag<LevelRow>) {
  static const auto codec = json::Record<LevelRow>("LevelRow")
                                .field("level", &LevelRow::level)
                                .field("plain", &LevelRow::plain)
                                .field("means", &LevelRow::means)
                                .field("money", &LevelRow::money)
                                .field("recommended", &LevelRow::recommended);
  return codec;
}

const json::Record<AreaRow>& json_codec(json::Tag<AreaRow>) {
  static const auto codec = json::Record<AreaRow>("AreaRow")
                                .field("kind", &AreaRow::kind)
                                .field("plain", &AreaRow::plain)
                                .field("ask", &AreaRow::ask)
                                .field("fixed", &AreaRow::fixed);
  return codec;
}

const json::Record<ReachRow>& json_codec(json::Tag<ReachRow>) {
  static const auto codec = json::Record<ReachRow>("ReachRow")
                                .field("area", &ReachRow::area)
                                .field("plain", &ReachRow::plain)
                                .field("exact", &ReachRow::exact);
  return codec;
}

const json::Record<WaiverRow>& json_codec(json::Tag<WaiverRow>) {
  static const auto codec = json::Record<WaiverRow>("WaiverRow")
                                .field("id", &WaiverRow::id)
                                .field("who", &WaiverRow::who)
                                .field("repository", &WaiverRow::repository)
                                .field("reason", &WaiverRow::reason)
                                .field("askedAt", &WaiverRow::asked_at)
                                .field("plain", &WaiverRow::plain);
  return codec;
}

// Nests the codecs above. The problem, the policy problems and the waivers are written only when
// there are any; the remaining fields carry no such flag.
const json::Record<PermissionsView>& json_codec(json::Tag<PermissionsView>) {
  static const auto codec =
      json::Record<PermissionsView>("PermissionsView")
          .field("permissions", &PermissionsView::permissions)
          .field("set", &PermissionsView::set)
          .field("levels", &PermissionsView::levels)
          .field("asks", &PermissionsView::asks)
          .field("spent", &PermissionsView::spent)
          .field("reach", &PermissionsView::reach)
          .field("file", &PermissionsView::file)
          .field("problem", &PermissionsView::problem, json::defaulted | json::omit_empty)
          .field("policyProblems", &PermissionsView::policy_problems, json::defaulted | json::omit_empty)
          .field("waivers", &PermissionsView::waivers, json::defaulted | json::omit_empty);
  return codec;
}

}  // namespace morvik::ide
