/*
 * Tests where a repository's own engines are looked for and how they are judged against the kit
 * this program carries. The first test feeds small package.json texts to own_engines_dir and
 * compares the folder it gives. The rest share a fixture that copies the source tree's
 * kit/tools/brain into a temporary repository, change that copy, and read the state, names and
 * identity that engine_identity answers. The expected identity is worked out here from the kit
 * folder's files, so it does not lean on the code under test.
 */
#include "engine/node-bridge/engine_identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The package file names the folder of the repository's own engines through the first word of its
// "brain:status" script that ends with brain-status.mjs; every other file falls back to tools/brain.
TEST(OwnEnginesDir, IsTheFolderOfTheStatusScriptOrToolsBrain) {
  struct Case {
    std::string_view label;
    // With nullopt no package.json is written at all, which is a different case from a file with
    // unusable text.
    std::optional<std::string> package;
    std::string folder;
  };
  const std::string mark = "\xEF\xBB\xBF";
  for (
      const Case& c : std::initializer_list<Case>{
          {"no package file", std::nullopt, "tools/brain"},
          {"the script's folder", R"({"scripts": {"brain:status": "node  kit/x/brain-status.mjs --json"}})", "kit/x"},
          {"byte-order marks", mark + mark + R"({"scripts": {"brain:status": "node kit/brain-status.mjs"}})", "kit"},
          {"the last of a repeated key",
           R"({"scripts": {"brain:status": "node a/brain-status.mjs"}, "scripts": {"brain:status": "node b/brain-status.mjs"}})",
           "b"},
          {"scripts not an object", R"({"scripts": "node a/brain-status.mjs"})", "tools/brain"},
          {"script not a text", R"({"scripts": {"brain:status": 1}})", "tools/brain"},
          {"no folder in the word", R"({"scripts": {"brain:status": "node brain-status.mjs"}})", "tools/brain"},
          {"not JSON", R"({"scripts": {"brain:status": "node a/brain-status.mjs"})", "tools/brain"},
          {"an absolute folder", R"({"scripts": {"brain:status": "node /etc/brain-status.mjs"}})", "tools/brain"},
          {"a folder climbing out", R"({"scripts": {"brain:status": "node a/../../x/brain-status.mjs"}})",
           "tools/brain"},
          {"a link leading out", R"({"scripts": {"brain:status": "node out/brain-status.mjs"}})", "tools/brain"},
      }) {
    TempDir dir;
    if (c.package) write_file(dir / "package.json", *c.package);
    // The link stands in every case but only the last one names it. "out" is relative and has no
    // "..", so only following the link shows that it leaves the repository.
    fs::create_directory_symlink("/tmp", dir / "out");
    EXPECT_EQ(own_engines_dir(dir.path()), dir.path() / c.folder) << c.label;
  }
}

// The repository's engines judged against the kit this program carries, from a copy of the kit
// folder the test makes.
class EngineIdentityOfOwnEngines : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(engines_);
    // The listing does not descend and copy_file throws on a folder, so the kit folder has to stay
    // flat for this set-up to work.
    for (const auto& entry : fs::directory_iterator(morvik::testing::source_dir() / "kit/tools/brain"))
      fs::copy_file(entry.path(), engines_ / entry.path().filename());
  }
  // Fits only repositories expected to answer Clean. The summary is handed out through the pointer
  // when a test wants it.
  RepositoryEngines answer(std::string* summary = nullptr) {
    OperationOutcome out = engine_identity(dir_.path());
    EXPECT_EQ(out.outcome, EngineOutcome::Clean);
    if (summary) *summary = out.summary;
    return std::get<IdentityResult>(*out.result).repository_engines;
  }
  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path engines_ = dir_ / "tools/brain";
};

TEST_F(EngineIdentityOfOwnEngines, TheKitsOwnCopyIsTheSameAndItsIdentityIsTheKitFoldersDigest) {
  // Runtime state and the stamp are never compared.
  write_file(engines_ / ".upgrade-journal.json", "{}");
  write_file(engines_ / ".update-cache.json", "{}");
  // A subfolder the kit lacks, and the file in it, must not be named as differing either.
  fs::create_directory(engines_ / "sub");
  write_file(engines_ / "sub/extra.mjs", "x");
  std::string summary;
  const RepositoryEngines same = answer(&summary);
  EXPECT_EQ(summary, "The repository's own engines are the ones serving.");
  EXPECT_EQ(same.state, EnginesState::Same);
  EXPECT_EQ(same.declared_version, "0.3.0");
  EXPECT_TRUE(same.differing.empty());

  // The identity is the digest of the [name, digest] list of the product files, from the kit folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(morvik::testing::source_dir() / "kit/tools/brain"))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, and the list is hashed as text, so another order would give
  // another digest.
  std::ranges::sort(names);
  std::string list = "[";
  for (const std::string& name : names) {
    // These two stay out of the identity, yet an edited reference-anchors.json is still named as
    // differing, as the next test shows.
    if (name == "brain-kit.json" || name == "reference-anchors.json") continue;
    const std::string digest =
        crypto::sha256_hex(morvik::testing::read_file(morvik::testing::source_dir() / "kit/tools/brain" / name));
    // The list is one character long only before the first entry, so the comma starts with the
    // second: [["a.mjs","<digest>"],["b.mjs","<digest>"]]. No spaces may be added, as they would
    // change the hash.
    list += (list.size() > 1 ? ",[\"" : "[\"") + name + "\",\"" + digest + "\"]";
  }
  list += "]";
  EXPECT_EQ(same.content_identity, "sha256:" + crypto::sha256_hex(list));

  // Line endings and a byte-order mark do not make a file differ.
  const std::string text = morvik::testing::read_file(engines_ / "skills.mjs");
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(engines_ / "skills.mjs", crlf);
  // Same needs equal identities as well as no differing file, so this covers the identity too.
  EXPECT_EQ(answer().state, EnginesState::Same);
}

TEST_F(EngineIdentityOfOwnEngines, AnExtraEditedOrMissingFileDiffersByName) {
  struct Case {
    std::string_view label;
    std::function<void(const fs::path&)> change;
    std::vector<std::string> differing;
  };
  const std::vector<Case> cases{
      {"one extra file", [](const fs::path& e) { write_file(e / "notes.txt", "mine\n"); }, {"notes.txt"}},
      {"edited anchors",
       [](const fs::path& e) { write_file(e / "reference-anchors.json", "{\"anchors\": []}\n"); },
       {"reference-anchors.json"}},
      {"a missing engine", [](const fs::path& e) { fs::remove(e / "skills.mjs"); }, {"skills.mjs"}},
      {"a folder where a file was",
       [](const fs::path& e) {
         // The file has to go first, because a folder cannot be created under a name a file holds.
         fs::remove(e / "skills.d.mts");
         fs::create_directory(e / "skills.d.mts");
       },
       {"skills.d.mts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label));
    TempDir dir;
    // Only the parent is made here; the recursive copy creates tools/brain itself.
    fs::create_directories(dir / "tools");
    fs::copy(engines_, dir / "tools/brain", fs::copy_options::recursive);
    c.change(dir / "tools/brain");
    // Asked directly and not through answer(), which looks at the fixture's repository and expects
    // Clean.
    OperationOutcome out = engine_identity(dir.path());
    const RepositoryEngines r = std::get<IdentityResult>(*out.result).repository_engines;
    EXPECT_EQ(r.state, EnginesState::Differs);
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(out.summary, "The repository's own engines differ from the serving engine (1 file(s)).");
  }
}

TEST_F(EngineIdentityOfOwnEngines, AStampThatDeclaresAFileTheCustomersChangesOnlyTheIdentity) {
  // The version is a number and not a text, so none is declared, and the 3 in the list is no file
  // name. Rewriting the stamp does not make it a differing file.
  write_file(engines_ / "brain-kit.json", R"({"version": 7, "customerOwned": ["skills.mjs", 3]})");
  const RepositoryEngines r = answer();
  EXPECT_EQ(r.declared_version, std::nullopt);
  EXPECT_TRUE(r.differing.empty());
  EXPECT_EQ(r.state, EnginesState::Same);  // a declared product file still counts in the identity
}

}  // namespace
}  // namespace morvik::engine
