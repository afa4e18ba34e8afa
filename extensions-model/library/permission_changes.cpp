#include "extensions-model/library/permission_changes.hpp"

#include <algorithm>
#include <iterator>
#include <set>

#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {
namespace {

std::string joined(const std::set<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : ", ") + v;
  return out;
}

std::set<std::string> capabilities(const Manifest* m) {
  std::set<std::string> out;
  if (!m) return out;
  for (const auto& s : m->contributes.skills) out.insert("skills." + s.id);
  for (const auto& a : m->contributes.agents) out.insert("agents." + a.id);
  return out;
}

}  // namespace

std::vector<PermissionChange> permission_changes(const Manifest* installed, const Manifest& offered) {
  std::vector<PermissionChange> changes;
  const auto now = manifest_permission_list(offered.permissions);
  const auto before = installed ? manifest_permission_list(installed->permissions) : std::vector<PermissionAsk>{};
  auto find = [](const std::vector<PermissionAsk>& asks, const std::string& name) -> const PermissionAsk* {
    for (const auto& a : asks)
      if (a.permission == name) return &a;
    return nullptr;
  };
  const std::string& id = offered.id;
  for (const auto& ask : now) {
    const PermissionAsk* old = find(before, ask.permission);
    if (!old) {
      changes.push_back({"permission-added", id + " asks for " + ask.permission + "."});
      continue;
    }
    const std::set<std::string> was(old->scope.begin(), old->scope.end()), is(ask.scope.begin(), ask.scope.end());
    std::set<std::string> added, removed;
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::inserter(added, added.end()));
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::inserter(removed, removed.end()));
    if (!added.empty())
      changes.push_back({"permission-widened", id + " asks " + ask.permission + " for more: " + joined(added)});
    if (!removed.empty())
      changes.push_back({"permission-narrowed", id + " asks " + ask.permission + " for less: " + joined(removed)});
  }
  for (const auto& ask : before) {
    if (!find(now, ask.permission))
      changes.push_back({"permission-removed", id + " no longer asks for " + ask.permission + "."});
  }
  const auto had = capabilities(installed);
  for (const auto& capability : capabilities(&offered)) {
    if (!had.contains(capability))
      changes.push_back({"project-capability-added", id + " brings " + capability + " into your projects."});
  }
  return changes;
}

}  // namespace morvik::extensions
