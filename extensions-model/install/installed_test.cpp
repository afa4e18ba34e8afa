/*
 * Records installs into temporary folders and compares the files, the returned value and the error
 * sentences with exact expectations. It covers a full round trip through read_installed_extension,
 * the refusals that must leave the disk untouched, a poisoned lock and a choices write that fails
 * halfway. The last two tests need no disk: they check how choices read as text and which hashes
 * name a staging folder.
 */
#include "extensions-model/install/installed.hpp"

#include <gtest/gtest.h>

#include <set>

#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/reading_roads.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace {

using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using namespace testing;

// Asks for exactly two permissions, fs:read and process:spawn. The grant cases below change these
// in place, so removing either from this text would leave them dereferencing an empty optional.
constexpr std::string_view k_manifest =
    R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["pack"],)"
    R"("permissions":{"fs:read":{"paths":["project:"],"why":"reads notes"},)"
    R"("process:spawn":{"run":[{"program":"git","args":["log","**"]}],"why":"history"}},"contributes":{}})";

// Lists folders as well as files, relative to the root. A set is used because the iteration order
// of a directory is unspecified.
std::set<std::string> files_under(const std::filesystem::path& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    out.insert(std::filesystem::relative(e.path(), root).string());
  return out;
}

// Must match the publisher in k_manifest, or every recording below is refused at the first check.
const std::vector<std::string> k_first_party = {"morvik"};

TEST(InstalledExtension, RecordingWritesExactlyTheManifestAndTheChoices) {
  TempDir dir;
  ExtensionsFolder folder(dir / "extensions");
  const Manifest m = read_ok<Manifest>(k_manifest);
  // A clock set by hand makes the recorded time a fixed number that the expected text can hold.
  ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  auto recorded =
      record_installed_extension(folder, m, m.permissions, "  Ada Lovelace\n", "sha256:ABC ", k_first_party, clock);
  ASSERT_TRUE(recorded) << recorded.error();
  // The whole set is compared, so a temporary file left behind by an atomic write would fail the
  // test too.
  EXPECT_EQ(files_under(folder.path),
            (std::set<std::string>{"morvik.notes", "morvik.notes/choices.json", "morvik.notes/manifest.json"}));
  EXPECT_EQ(read_file(folder.path / "morvik.notes" / "manifest.json"), serialize_manifest(m));
  // The name has lost its surrounding white space, while the hash keeps its trailing space and is
  // not checked for form. Permissions that are not granted do not appear at all.
  EXPECT_EQ(read_file(folder.path / "morvik.notes" / "choices.json"), R"({
  "enabled": true,
  "granted": {
    "fs:read": {
      "paths": [
        "project:"
      ],
      "why": "reads notes"
    },
    "process:spawn": {
      "run": [
        {
          "program": "git",
          "args": [
            "log",
            "**"
          ]
        }
      ],
      "why": "history"
    }
  },
  "grantedAt": 1700000000,
  "grantedBy": "Ada Lovelace",
  "contentHash": "sha256:ABC "
})");
  EXPECT_EQ(recorded->manifest, m);
  EXPECT_EQ(recorded->choices.granted_at, 1'700'000'000u);

  // What was written reads back as the installed extension (the checks run on the manifest).
  auto back = read_installed_extension(folder.path, "morvik.notes", built_in_host_profile(), desktop_dialect({}, {}));
  // The outer value tells whether reading worked, the inner one whether the extension is
  // installed; both must hold before the double dereference below.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, *recorded);
  EXPECT_EQ(
      read_installed_extension(folder.path, "Morvik.notes", built_in_host_profile(), desktop_dialect({}, {})).error(),
      "\"Morvik.notes\" is not an extension's id.");
  // A well-formed id without a folder is no error: the read succeeds and holds nothing.
  EXPECT_FALSE(
      *read_installed_extension(folder.path, "morvik.other", built_in_host_profile(), desktop_dialect({}, {})));
}

TEST(InstalledExtension, RecordingRefusesBeforeWritingAnything) {
  const Manifest m = read_ok<Manifest>(k_manifest);
  // Starts from a fresh copy of the manifest's permissions on each call, so one case's change does
  // not reach the next.
  auto grant = [&](auto change) {
    Permissions p = m.permissions;
    change(p);
    return p;
  };
  // An empty error means that the recording is expected to succeed, as in the last two cases.
  struct Case {
    std::string_view what;
    Manifest manifest;
    Permissions grant;
    std::vector<std::string> first_party;
    std::string_view error;
  };
  // Only the id differs in these two copies: a capital letter is refused, a third word is
  // accepted.
  Manifest capital = m;
  capital.id = "morvik.Notes";
  Manifest three = m;
  three.id = "morvik.notes.extra";
  // A grant must match the manifest permission by permission: dropping process:spawn altogether is
  // fine, but dropping one of its arguments is refused although it looks narrower. The reason
  // counts as part of the permission, so a changed "why" is refused as well.
  const std::vector<Case> cases = {
      {"no first party",
       m,
       m.permissions,
       {},
       "Notes is published by morvik; only first-party extensions can be installed for now."},
      {"a permission not asked", m, grant([](Permissions& p) { p.project_read = Reason{"x"}; }), k_first_party,
       "Notes cannot be granted more than its manifest asks."},
      {"another reason", m, grant([](Permissions& p) { p.fs_read->why = "more"; }), k_first_party,
       "Notes cannot be granted more than its manifest asks."},
      {"another scope", m, grant([](Permissions& p) { p.fs_read->paths.push_back("data:"); }), k_first_party,
       "Notes cannot be granted more than its manifest asks."},
      {"one argument fewer", m, grant([](Permissions& p) { p.process_spawn->run[0].args.pop_back(); }), k_first_party,
       "Notes cannot be granted more than its manifest asks."},
      {"a capital in the id", capital, capital.permissions, k_first_party,
       "\"morvik.Notes\" is not an extension's id."},
      {"less than asked", m, grant([](Permissions& p) { p.process_spawn.reset(); }), k_first_party, ""},
      {"three words", three, three.permissions, k_first_party, ""},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder; otherwise a case that succeeds would leave files behind for
    // the check after a later refusal.
    TempDir dir;
    ExtensionsFolder folder(dir / "extensions");
    auto r = record_installed_extension(folder, c.manifest, c.grant, "", "", c.first_party);
    EXPECT_EQ(r ? "" : r.error(), c.error) << c.what;
    // Not even the extensions folder may exist after a refusal, which shows that the checks run
    // before the first write.
    if (!r) {
      EXPECT_FALSE(std::filesystem::exists(folder.path)) << c.what;
    }
  }

  // A lock left poisoned by a writer that failed while holding it writes nothing.
  TempDir dir;
  ExtensionsFolder folder(dir / "extensions");
  try {
    // The exception destroys the guard during unwinding, and that is what poisons the lock.
    auto held = folder.lock.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // Manifest, grant and publisher are all good here, so only the lock can be the cause of the
  // refusal.
  EXPECT_EQ(record_installed_extension(folder, m, m.permissions, "", "", k_first_party).error(),
            "the extensions are unavailable");
  EXPECT_FALSE(std::filesystem::exists(folder.path));
}

TEST(InstalledExtension, AFailedChoicesWriteKeepsTheNewManifest) {
  TempDir dir;
  ExtensionsFolder folder(dir / "extensions");
  const Manifest m = read_ok<Manifest>(k_manifest);
  // A folder with something in it stands where choices.json belongs, so the file cannot be put in
  // place. The same call creates the extension's folder, and nothing hinders the manifest write.
  std::filesystem::create_directories(folder.path / "morvik.notes" / "choices.json" / "in-the-way");
  auto r = record_installed_extension(folder, m, m.permissions, "", "", k_first_party);
  ASSERT_FALSE(r);
  // The expected sentence carries the system's own error; 21 is EISDIR on Linux.
  EXPECT_EQ(r.error(), (folder.path / "morvik.notes" / "choices.json").string() +
                           " could not be written (Is a directory (os error 21)).");
  // The manifest is written first and is not rolled back when the choices fail.
  EXPECT_EQ(read_file(folder.path / "morvik.notes" / "manifest.json"), serialize_manifest(m));
}

TEST(InstalledExtension, ChoicesReadWithTheirDefaults) {
  // Columns count from 1 and point at where the reader stopped. The text without "grantedAt" is 30
  // characters long and fails at its closing brace, column 30; the second "enabled" is reported at
  // the end of that key, column 26. A null is not taken as an absent "grantedBy": the default
  // applies only when the key is missing.
  const std::vector<Case> cases = {
      {R"({"enabled":false,"granted":{},"grantedAt":0})", text<Choices>, "ok"},
      {R"({"enabled":false,"granted":{},"grantedAt":0,"later":[1]})", text<Choices>, "ok"},
      {R"({"enabled":false,"granted":{}})", text<Choices>, "missing field `grantedAt` at line 1 column 30"},
      {R"({"enabled":false,"granted":{},"grantedAt":-1})", text<Choices>,
       "invalid value: integer `-1`, expected u64 at line 1 column 44"},
      {R"({"enabled":false,"granted":{},"grantedAt":1.5})", text<Choices>,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 45"},
      {R"({"enabled":false,"granted":{},"grantedAt":0,"grantedBy":null})", text<Choices>,
       "invalid type: null, expected a string at line 1 column 60"},
      {R"({"enabled":false,"enabled":true,"granted":{},"grantedAt":0})", text<Choices>,
       "duplicate field `enabled` at line 1 column 26"},
      {R"([true,{},5])", text<Choices>, "ok"},
      {R"([true,{}])", text<Choices>, "invalid length 2, expected struct Choices with 5 elements at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.road(c.input), c.expected) << c.input;
  // Three members are read and five written: the two that were absent come back as empty strings,
  // so the text grows on its first rewrite.
  const auto choices = read_ok<Choices>(R"({"enabled":false,"granted":{},"grantedAt":7})");
  EXPECT_EQ(serialize_installed_record(choices), R"({
  "enabled": false,
  "granted": {},
  "grantedAt": 7,
  "grantedBy": "",
  "contentHash": ""
})");
}

TEST(InstalledExtension, StagedContentPathNamesTheFolderOfAContentHash) {
  const std::string upper(64, 'A');
  const std::filesystem::path root = "/x/extensions";
  struct Case {
    std::string hash;
    std::optional<std::filesystem::path> path;
  };
  // The first two show that either letter case is accepted and kept. The others are each one step
  // away from a good hash: a capital prefix, 63 digits, a "g" as the last digit, and 65 digits.
  for (const auto& c : std::vector<Case>{
           {"sha256:" + upper, root / ".staged" / upper},
           {"sha256:" + std::string(64, 'f'), root / ".staged" / std::string(64, 'f')},
           {"SHA256:" + upper, std::nullopt},
           {"sha256:" + std::string(63, 'a'), std::nullopt},
           {"sha256:" + std::string(63, 'a') + "g", std::nullopt},
           {"sha256:" + std::string(65, 'a'), std::nullopt},
       })
    EXPECT_EQ(staged_content_path(root, c.hash), c.path) << c.hash;
}

}  // namespace
}  // namespace morvik::extensions
