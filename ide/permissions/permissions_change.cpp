/*
 * Turns a JSON change into a PermissionsChange, applies it to a project's stored permissions and
 * words the difference. read_permissions_change only decodes text; change_permissions checks its
 * arguments, merges the change into a copy of the stored record and writes that copy back under
 * one lock. The write comes after the other checks, so a refusal by one of them leaves the stored
 * record as it was. change_summary compares the records before and after, not the request, so a
 * request that alters nothing is reported as such.
 */
#include "ide/permissions/permissions_change.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/concat.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// An absent limit and a null one both arrive here as an empty optional, so this record alone can't
// tell "leave it" from "remove it".
struct ChangeFields {
  std::optional<PermissionLevel> level;
  std::map<PermissionArea, AreaChoice> asks;
  std::optional<Limit> monthly_limit;
};

const json::Record<ChangeFields>& json_codec(json::Tag<ChangeFields>) {
  // The order of the fields is also their position in the array form, so moving one changes what
  // an array argument means.
  static const auto codec = json::Record<ChangeFields>("Change")
                                .field("level", &ChangeFields::level, json::defaulted)
                                .field("asks", &ChangeFields::asks, json::defaulted)
                                .field("monthlyLimit", &ChangeFields::monthly_limit, json::defaulted)
                                .array_form();
  return codec;
}

// Summary phrases follow this order. Reading and permissions are absent; change_permissions
// refuses both, so a change never moves them.
constexpr PermissionArea k_listed[] = {
    PermissionArea::repositories, PermissionArea::landing,  PermissionArea::helpers,  PermissionArea::messages,
    PermissionArea::plan,         PermissionArea::preview,  PermissionArea::accounts, PermissionArea::extensions,
    PermissionArea::network,      PermissionArea::spending, PermissionArea::decisions};

std::string_view choice_phrase(AreaChoice choice) {
  switch (choice) {
    case AreaChoice::asks:
      return "an ask";
    case AreaChoice::runs:
      return "not an ask";
    case AreaChoice::never:
      return "never done by agents";
  }
  return "an ask";
}

}  // namespace

std::expected<PermissionsChange, std::string> read_permissions_change(std::string_view json_text) {
  auto fields = json::read_text<ChangeFields>(json_text);
  if (!fields) return std::unexpected(fields.error());
  PermissionsChange change{.level = fields->level, .asks = std::move(fields->asks)};
  auto document = json::parse(json_text);
  if (document) {
    const json::Value& root = document->root();
    // A second look at the raw JSON finds out whether the limit was named: {"monthlyLimit":null}
    // gives true and removes it, {} gives false and keeps it. In an array the limit is the third
    // value, so ["dontAsk"] has size 1 and keeps it.
    change.limit_given = root.is_object() ? root.find("monthlyLimit") != nullptr : root.size >= 3;
  }
  if (change.limit_given) change.monthly_limit = fields->monthly_limit;
  return change;
}

std::string change_summary(std::string_view project, const Permissions& before, const Permissions& after) {
  std::vector<std::string> phrases;
  // The level is also named when nobody has set this project yet, so a first change of {} still
  // says what it settled on.
  if (after.level != before.level || !before.by) phrases.push_back(text::concat("set to ", level_title(after.level)));
  for (PermissionArea area : k_listed) {
    const AreaChoice now = effective_choice(after, area);
    // Effective choices are compared, so storing a choice equal to the one already in force adds
    // no phrase.
    if (now != effective_choice(before, area))
      phrases.push_back(text::concat(area_title(area), ": ", choice_phrase(now)));
  }
  if (before.monthly_limit && !after.monthly_limit)
    phrases.emplace_back("no monthly limit");
  else if (after.monthly_limit && after.monthly_limit != before.monthly_limit)
    phrases.push_back(text::concat("monthly limit ", amount_text(*after.monthly_limit)));
  if (phrases.empty()) return text::concat("Permissions for ", project, ": kept as it was.");
  std::string joined;
  for (const std::string& phrase : phrases) {
    if (!joined.empty()) joined += "; ";
    joined += phrase;
  }
  return text::concat("Permissions for ", project, ": ", joined, ".");
}

std::expected<ChangedPermissions, std::string> change_permissions(
    const std::filesystem::path& data_folder, std::string_view person,
    const std::expected<std::vector<Project>, std::string>& projects, std::string_view project,
    const PermissionsChange& change, std::uint64_t now) {
  const std::string name(text::trim_white_space(person));
  if (name.empty())
    return std::unexpected(
        std::string("Say who you are first: a permission is kept with the name of the person who set it."));
  if (!projects) return std::unexpected(projects.error());
  if (std::ranges::none_of(*projects, [&](const Project& p) { return p.name == project; }))
    return std::unexpected(text::concat("There is no project called \"", project, "\"."));

  // Held until the function returns, so that the read, the merge and the write are one step to
  // other callers.
  const auto lock = lock_permission_files();
  const Permissions before = read_permissions(data_folder, project);
  Permissions after = before;
  if (change.level) after.level = *change.level;
  for (const auto& [area, choice] : change.asks) {  // the map keeps area order
    // These two areas accept only "asks", and even that is not stored.
    if (area == PermissionArea::landing || area == PermissionArea::decisions) {
      if (choice != AreaChoice::asks)
        return std::unexpected(text::concat(area_title(area), ": ", always_yours_text(area)));
    } else if (area == PermissionArea::reading || area == PermissionArea::permissions) {
      return std::unexpected(text::concat(area_title(area), " is not on the ask list."));
    } else {
      after.asks[area] = choice;
    }
  }
  if (change.limit_given) {
    if (!change.monthly_limit) {
      after.monthly_limit.reset();
    } else {
      std::string currency(text::trim_white_space(change.monthly_limit->currency));
      // size() counts bytes: "ÉUR" is four in UTF-8 and fails, "US" is two, and "U5D" has the
      // length but not the letters.
      const bool letters = currency.size() == 3 && std::ranges::all_of(currency, [](char c) {
                             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                           });
      if (!letters)
        return std::unexpected(
            std::string("A monthly limit needs its currency's three letters, as your bills say it: USD, EUR, GBP."));
      for (char& c : currency)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      after.monthly_limit = Limit{change.monthly_limit->cents, currency};
    }
  }
  // Stamped even when no value changed. That is why a second {} reads as kept: `by` is set by
  // then.
  after.by = name;
  after.at = now;
  if (auto written = write_permissions(data_folder, after); !written) return std::unexpected(written.error());
  return ChangedPermissions{before, after, change_summary(project, before, after)};
}

}  // namespace morvik::ide
