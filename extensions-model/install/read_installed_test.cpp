/*
 * Writes extension folders into temporary directories and checks which of them load and with what
 * values. A table of folders covers acceptance and refusal, and two further tests look at the
 * values kept and at the action names handed to the desktop's check. As a manifest loads when
 * either check takes it, a case that must fail on its manifest has to be refused by both.
 */
#include "extensions-model/install/read_installed.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace read_installed_test {

using morvik::testing::TempDir;
using morvik::testing::write_file;

// `before_end` goes in just before the closing brace and must bring its own leading comma. A key
// already in the text can be given a second time this way.
std::string manifest(std::string_view id, std::string_view permissions, std::string_view before_end = "") {
  return R"({"id":")" + std::string(id) +
         R"(","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
         R"("permissions":)" +
         std::string(permissions) + R"(,"contributes":{})" + std::string(before_end) + "}";
}

// Holds all five keys of the choices; the cases below leave some out or spoil one.
constexpr std::string_view k_choices =
    R"({"enabled":true,"granted":{},"grantedAt":7,"grantedBy":"Ada","contentHash":"h"})";
// These three bytes are themselves well-formed UTF-8, so a check of the encoding alone does not
// stop them.
const std::string k_bom = "\xEF\xBB\xBF";

// A case that names no choices gets the valid ones, while std::nullopt means that choices.json is
// not written at all.
struct Folder {
  std::string name;
  std::string manifest;
  std::optional<std::string> choices = std::string(k_choices);
};

TEST(LoadInstalledExtension, LoadsWholeOrNotAtAll) {
  const std::string plain = manifest("morvik.notes", "{}");
  // "new-task" is a kind the desktop program's own list has and the built-in profile has not: the
  // model's check refuses, the desktop's accepts.
  const std::string desktop_only = manifest("morvik.notes", R"({"events:subscribe":{"why":"w","kinds":["new-task"]}})");
  struct Case {
    std::string label;
    Folder folder;
    bool loads;
  };
  // Cases about choices use the plain manifest, so that only the choices can be at fault. The
  // capital-letter case names the same id in folder and manifest, which leaves the id rule itself
  // as the reason for refusal. In the last case the array gives enabled, granted and grantedAt by
  // position, and the two values after them may be absent.
  const std::vector<Case> cases = {
      {"plain", {"morvik.notes", plain}, true},
      {"a dotted folder", {".morvik.notes", plain}, false},
      {"a capital letter", {"Morvik.notes", manifest("Morvik.notes", "{}")}, false},
      {"no choices", {"morvik.notes", plain, std::nullopt}, false},
      {"another id", {"morvik.other", plain}, false},
      {"a thirteenth key", {"morvik.notes", manifest("morvik.notes", "{}", R"(,"icon":"x.png")")}, false},
      {"only the desktop's check accepts", {"morvik.notes", desktop_only}, true},
      {"refused by both", {"morvik.notes", manifest("morvik.notes", R"({"secrets":{}})")}, false},
      {"not JSON", {"morvik.notes", plain + "}"}, false},
      {"manifest with a byte-order mark", {"morvik.notes", k_bom + plain}, false},
      {"choices with a byte-order mark", {"morvik.notes", plain, k_bom + std::string(k_choices)}, false},
      {"manifest not UTF-8", {"morvik.notes", manifest("morvik.notes", "{}", ",\"description\":\"\xff\"")}, false},
      {"grantedAt -1", {"morvik.notes", plain, R"({"enabled":true,"granted":{},"grantedAt":-1})"}, false},
      {"grantedAt 1.5", {"morvik.notes", plain, R"({"enabled":true,"granted":{},"grantedAt":1.5})"}, false},
      {"grantedBy null",
       {"morvik.notes", plain, R"({"enabled":true,"granted":{},"grantedAt":1,"grantedBy":null})"},
       false},
      {"choices key twice",
       {"morvik.notes", plain, R"({"enabled":true,"enabled":true,"granted":{},"grantedAt":1})"},
       false},
      {"choices without granted", {"morvik.notes", plain, R"({"enabled":true,"grantedAt":1})"}, false},
      {"choices as an array", {"morvik.notes", plain, R"([false,{},3])"}, true},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps the files of one from being read by the next, as many
    // share a folder name.
    TempDir dir;
    const auto home = dir / c.folder.name;
    write_file(home / "manifest.json", c.folder.manifest);
    if (c.folder.choices) write_file(home / "choices.json", *c.folder.choices);
    const auto loaded =
        load_installed_extension(dir.path(), c.folder.name, built_in_host_profile(), desktop_dialect({}, {}));
    EXPECT_EQ(loaded.has_value(), c.loads) << c.label;
  }
}

TEST(LoadInstalledExtension, KeepsTheChoicesAsWrittenAndTheLaterOfTwoKeysOnTheDesktopRoad) {
  TempDir dir;
  const auto home = dir / "morvik.notes";
  // A key given twice fails the direct reading; the desktop program's check reads the later value.
  write_file(home / "manifest.json", manifest("morvik.notes", "{}", R"(,"name":"Later")"));
  // The time is the largest 64-bit unsigned number, 2^64 - 1, which must come through without
  // rounding or a change of sign. The unknown key `extra` is passed over, unlike an unknown key in
  // a manifest.
  write_file(home / "choices.json", R"({"enabled":true,"granted":{},"grantedAt":18446744073709551615,"extra":[1]})");
  const auto loaded =
      load_installed_extension(dir.path(), "morvik.notes", built_in_host_profile(), desktop_dialect({}, {}));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->manifest.name, "Later");
  EXPECT_TRUE(loaded->choices.enabled);
  EXPECT_EQ(loaded->choices.granted_at, 18'446'744'073'709'551'615u);
  // Absent text values read as empty, whereas the table above shows that a null for grantedBy is
  // refused.
  EXPECT_EQ(loaded->choices.granted_by, "");
  EXPECT_EQ(loaded->choices.content_hash, "");

  // No such folder was written, so the message can only come from the check of the id.
  EXPECT_EQ(read_installed_extension(dir.path(), ".hidden", built_in_host_profile(), desktop_dialect({}, {})).error(),
            "\".hidden\" is not an extension's id.");
  // An id from outside is repeated with what no one sees in it shown as marks.
  EXPECT_EQ(read_installed_extension(dir.path(), "pub.x\x1b]0;\u202Egnp\x07", built_in_host_profile(),
                                     desktop_dialect({}, {}))
                .error(),
            "\"pub.x\u241B]0;<U+202E>gnp\u2407\" is not an extension's id.");
}

TEST(LoadInstalledExtension, TheDesktopCheckKnowsTheActionsItIsGiven) {
  TempDir dir;
  const auto home = dir / "morvik.notes";
  // The action run here is in neither the built-in profile nor an empty desktop list, so whether
  // the manifest loads depends on the names passed to desktop_dialect.
  write_file(home / "manifest.json",
             R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
             R"("kind":["pack"],"permissions":{"actions:register":{"why":"w"}},"contributes":{"actions":[)"
             R"({"id":"a","plain":"A","hand":{"open":"x"},"talk":{"never":"n"},"run":{"action":"catalogue.only"}}]}})");
  write_file(home / "choices.json", k_choices);
  // The same files are loaded twice and only the list of actions differs, which rules out any
  // other cause for the refusal.
  EXPECT_FALSE(load_installed_extension(dir.path(), "morvik.notes", built_in_host_profile(), desktop_dialect({}, {})));
  EXPECT_TRUE(load_installed_extension(dir.path(), "morvik.notes", built_in_host_profile(),
                                       desktop_dialect({"catalogue.only"}, {})));
}

}  // namespace read_installed_test
}  // namespace morvik::extensions
