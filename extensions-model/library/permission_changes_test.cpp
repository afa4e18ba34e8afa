/*
 * Compares pairs of small manifests and checks the exact change signals permission_changes gives
 * for each pair. Both manifests of a pair carry the same id, name and version, so a signal can
 * come only from their permissions and contributions. Signals are turned into JSON text and
 * matched in order, which pins wording, severity, path and member order together.
 */
#include "extensions-model/library/permission_changes.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "extensions-model/reading_roads.hpp"

namespace morvik::extensions {
namespace permission_changes_test {

using testing::read_ok;

// The two arguments are spliced in as raw JSON text, so each must be a complete value. The id
// stays acme.notes, which the expected messages and paths name.
Manifest manifest(std::string_view permissions, std::string_view contributes = "{}") {
  return read_ok<Manifest>(
      R"({"id":"acme.notes","name":"Notes","publisher":"acme","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
      R"("permissions":)" +
      std::string(permissions) + R"(,"contributes":)" + std::string(contributes) + "}");
}

std::vector<std::string> described(const std::vector<ChangeSignal>& signals) {
  std::vector<std::string> out;
  for (const auto& s : signals) out.push_back(json::write_text(s));
  return out;
}

TEST(PermissionChanges, ComparesGrantsAsSetsOfValues) {
  const std::string skill_x = R"({"skills":[{"id":"x","path":"skills/x.md"}]})";
  const std::string skills_xy = R"({"skills":[{"id":"x","path":"skills/x.md"},{"id":"y","path":"skills/y.md"}]})";
  struct Case {
    std::string label;
    std::optional<Manifest> installed;
    Manifest offered;
    std::vector<std::string> signals;
  };
  // Closes the message and opens the path; `source` then closes the path and the object. With
  // fs:read between them the path comes out as ext:acme.notes#fs:read.
  const std::string at = R"(","path":"ext:acme.notes#)";
  const std::string source = R"(","source":"morvik-extension-model"})";
  const std::vector<Case> cases = {
      {"first install",
       std::nullopt,
       manifest(R"({"fs:read":{"paths":["a"],"why":"w"},"project:read":{"why":"w"}})", skill_x),
       {R"({"code":"extension.permission-added","severity":"attention","message":"acme.notes now asks for fs:read.)" +
            at + "fs:read" + source,
        R"({"code":"extension.permission-added","severity":"attention","message":"acme.notes now asks for )"
        R"(project:read.)" +
            at + "project:read" + source,
        R"({"code":"extension.project-capability-added","severity":"blocking","message":"acme.notes adds )"
        R"(skills.x, which reaches into the person's projects.)" +
            at + "contributes.skills.x" + source}},
      {"same values in another order, another why",
       manifest(R"({"fs:read":{"paths":["a","b"],"why":"w"}})"),
       manifest(R"({"fs:read":{"paths":["b","a","a"],"why":"other"}})"),
       {}},
      {"one path added, one dropped",
       manifest(R"({"fs:write":{"paths":["docs","old"],"why":"w"}})"),
       manifest(R"({"fs:write":{"paths":["src/**","docs"],"why":"w"}})"),
       {R"({"code":"extension.permission-widened","severity":"attention","message":"acme.notes asks fs:write for )"
        R"(more: src/**.)" +
            at + "fs:write" + source,
        R"({"code":"extension.permission-narrowed","severity":"note","message":"acme.notes asks fs:write for )"
        R"(less: old.)" +
            at + "fs:write" + source}},
      {"a new spawn shown as its JSON",
       manifest(R"({"process:spawn":{"run":[],"why":"w"}})"),
       manifest(R"({"process:spawn":{"run":[{"program":"git","args":["log"]}],"why":"w"}})"),
       {R"({"code":"extension.permission-widened","severity":"attention","message":"acme.notes asks process:spawn )"
        R"(for more: {\"program\":\"git\",\"args\":[\"log\"]}.)" +
        at + "process:spawn" + source}},
      {"removed, and a capability dropped and one added",
       manifest(R"({"actions:register":{"why":"w"}})", skill_x),
       manifest("{}", skills_xy),
       {R"({"code":"extension.permission-removed","severity":"note","message":"acme.notes no longer asks for )"
        R"(actions:register.)" +
            at + "actions:register" + source,
        R"({"code":"extension.project-capability-added","severity":"blocking","message":"acme.notes adds )"
        R"(skills.y, which reaches into the person's projects.)" +
            at + "contributes.skills.y" + source}},
  };
  // An absent installed manifest becomes a null pointer, the form that stands for a first install;
  // otherwise the pointer refers into the case, which outlives the call.
  for (const auto& c : cases)
    EXPECT_EQ(described(permission_changes(c.installed ? &*c.installed : nullptr, c.offered)), c.signals) << c.label;
}

}  // namespace permission_changes_test
}  // namespace morvik::extensions
