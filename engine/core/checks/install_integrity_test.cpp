/*
 * Plants a real copy of the kit in a temporary folder, damages it in chosen ways and compares the
 * lists that assess_install_integrity returns with hand-written expectations. Most tests run in
 * the same order: planted_kit writes the files and a matching stamp, the test edits files or the
 * stamp, and the assessment runs last, because it reads what is on disk at that moment. Expected
 * lists are compared whole and in order, so one extra entry fails a test. The last two tests need
 * no planted kit: they feed short texts to the name patterns and a small registry to
 * unwired_authorities.
 */
#include "engine/core/checks/install_integrity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/checks/document_readings.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;
using Names = std::vector<std::string>;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// A guard of the kind the check passes: it hands over to the shared guard module and is long.
std::string sound_guard() {
  // The thousand slashes form one long comment line that supplies the length. The text comes to
  // well over 1000 bytes, while the stub used further down stays under 300 and is expected to be
  // hollow.
  return "const { runGuard } = await import(\"./brain-guards.mjs\");\n" + std::string(1000, '/') +
         "\nawait runGuard();\n";
}

// The kit folder as the engine plants it, copied from the kit sources, with a stamp recording the
// shipped digest of every file.
stdfs::path planted_kit(const TempDir& dir) {
  // The folder has to exist before the copy, since a recursive copy creates the target directory
  // itself but not its missing parents. The stamp is written after the copy, from the digests the
  // engine carries, so a freshly planted kit matches its own record. The version here is the
  // release that the note in AnotherReleaseIsJudgedByItsOwnRecord names as this engine's, so the
  // two texts have to change together.
  const stdfs::path kit = dir / "tools/brain";
  stdfs::create_directories(kit);
  stdfs::copy(morvik::testing::source_dir() / "kit/tools/brain", kit, stdfs::copy_options::recursive);
  Json files = Json::object();
  for (const KitFileDigest& d : kit_file_digests()) files[std::string(d.name)] = d.digest;
  write_file(kit / "brain-kit.json",
             Json{{"version", "0.3.0"}, {"installedAt", "2026-12-01T00:00:00.000Z"}, {"files", files}}.dump());
  return kit;
}

// Replaces the whole stamp. To change one entry, a test takes stamp_of, edits the result and
// writes it back, which keeps the other recorded digests.
void write_stamp(const stdfs::path& kit, const Json& stamp) { write_file(kit / "brain-kit.json", stamp.dump()); }

Json stamp_of(const stdfs::path& kit) { return Json::parse(morvik::testing::read_file(kit / "brain-kit.json")); }

TEST(InstallIntegrity, TheCarriedKitAsPlantedIsThisReleaseWholeAndVerified) {
  TempDir dir;
  const InstallFacts f = assess_install_integrity(planted_kit(dir));
  EXPECT_EQ(f.release, InstallRelease::Neither);
  EXPECT_EQ(f.manifest, "ok");
  EXPECT_TRUE(f.install_release.is_null());
  for (const Names* list : {&f.missing, &f.corrupt, &f.configuration_edited, &f.unverifiable, &f.customer_declared,
                            &f.declared_files_absent, &f.unrecognised_files_present, &f.retired_files_present})
    EXPECT_EQ(*list, Names{});
  // Every guard script the kit carries does its work, so none of them is hollow.
  EXPECT_EQ(f.hollow_guards, Names{});
  EXPECT_TRUE(f.ok);
  EXPECT_TRUE(f.verified);
}

// Inside a request the examination judges the one reading of each kit file that the request made
// (the references scan reads them too): a guard cut down after that reading is judged as read.
TEST(InstallIntegrity, InsideARequestEachKitFileIsJudgedAsTheRequestReadIt) {
  TempDir dir;
  const stdfs::path kit = planted_kit(dir);
  const stdfs::path guard = kit / "check-record.mjs";
  {
    // The object's lifetime is the request: read_document runs while it is alive, so the
    // assessment below still sees the full guard although the file on disk is already cut. Moving
    // the read after the write, or ending the scope earlier, would make this half of the test
    // judge the cut text.
    const DocumentReadings request;
    ASSERT_TRUE(read_document(guard, std::uint64_t{16} << 20));
    write_file(guard, "// cut\n");
    const InstallFacts f = assess_install_integrity(kit);
    EXPECT_EQ(f.corrupt, Names{});
    EXPECT_EQ(f.hollow_guards, Names{});
    EXPECT_TRUE(f.verified);
  }
  // The request has ended, so the same call reads the disk again. The cut guard now lands in two
  // lists at once: its digest differs, and it no longer hands over to the shared module.
  const InstallFacts after = assess_install_integrity(kit);
  EXPECT_EQ(after.corrupt, Names{"check-record.mjs"});
  EXPECT_EQ(after.hollow_guards, Names{"check-record.mjs"});
}

TEST(InstallIntegrity, EachFileIsJudgedAgainstItsRecordByWhoOwnsIt) {
  TempDir dir;
  const stdfs::path kit = planted_kit(dir);
  Json stamp = stamp_of(kit);
  // The list mixes three cases. The first name is a file the kit needs, so it is reported as
  // customer declared; the second is edited below yet expected in no list; the number is not a
  // file name and must be passed over without upsetting the rest.
  stamp["customerOwned"] = {"brain-status.mjs", "reference-graph.d.mts", 7};
  write_stamp(kit, stamp);
  write_file(kit / "brain-correct.mjs", "export const tampered = 1;\n");
  write_file(kit / "reference-anchors.json", "{\"roots\": []}\n");
  write_file(kit / "brain-status.mjs", "// the owner's own status\n");
  write_file(kit / "reference-graph.d.mts", "// the owner's own, and nothing the kit needs\n");
  write_file(kit / "skills.d.mts", "export {};\r\n");  // edited: a recorded type declaration
  stdfs::remove(kit / "agent-surfaces.d.mts");         // recorded, so missing only
  stdfs::remove(kit / "update-check.mjs");
  // A CR LF copy with a byte-order mark still matches the digest recorded over its LF text.
  const std::string skills = morvik::testing::read_file(kit / "skills.mjs");
  // Starts with the three bytes of the UTF-8 byte-order mark; the loop then turns each LF into CR
  // LF. With "a\nb" the result is the mark followed by "a\r\nb". The file is expected to be absent
  // from the corrupt list below.
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : skills) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(kit / "skills.mjs", crlf);
  write_file(kit / "notes.txt", "mine\n");
  write_file(kit / "skills-router.js", "old\n");
  // This folder is created next to notes.txt, yet only the text file is expected among the
  // unrecognised entries.
  stdfs::create_directories(kit / ".upgrade-backup");
  for (const char* guard : {"check-no-versioning.mjs", "check-structure.mjs", "check-skills-router.mjs",
                            "check-references.mjs", "check-record.mjs"})
    write_file(kit / guard, sound_guard());

  const InstallFacts f = assess_install_integrity(kit);
  EXPECT_EQ(f.release, InstallRelease::Neither);
  EXPECT_EQ(f.missing, (Names{"agent-surfaces.d.mts", "update-check.mjs"}));
  // The five guards are here because sound_guard's text does not match their recorded digests,
  // while hollow_guards stays empty: a changed guard can still do its handover. The edited
  // configuration file and the customer's own files are kept out of this list.
  EXPECT_EQ(f.corrupt,
            (Names{"brain-correct.mjs", "check-no-versioning.mjs", "check-record.mjs", "check-references.mjs",
                   "check-skills-router.mjs", "check-structure.mjs", "skills.d.mts"}));
  EXPECT_EQ(f.configuration_edited, Names{"reference-anchors.json"});
  EXPECT_EQ(f.customer_declared, Names{"brain-status.mjs"});
  EXPECT_EQ(f.unverifiable, Names{});
  EXPECT_EQ(f.hollow_guards, Names{});
  EXPECT_EQ(f.declared_files_absent, Names{});
  EXPECT_EQ(f.unrecognised_files_present, Names{"notes.txt"});
  EXPECT_EQ(f.retired_files_present, Names{"skills-router.js"});
  EXPECT_FALSE(f.ok);
}

TEST(InstallIntegrity, TheExpectedFilesFollowTheImportsAndTheDataTheScriptsName) {
  TempDir dir;
  const stdfs::path kit = planted_kit(dir);
  // Four spellings of an import: a plain one, one in a line comment, one in a block comment, and a
  // dynamic one split over two lines. The expected lists name ghost.mjs and loaded.mjs but neither
  // commented module. Because loaded.mjs exists, its own import is followed too, which is how
  // deeper.mjs comes to be missing.
  write_file(kit / "brain-correct.mjs",
             "import { a } from './ghost.mjs';\n// import { b } from './commented.mjs';\n/* import('./block.mjs') */\n"
             "const c = await import(\n  \"./loaded.mjs\");\n");
  write_file(kit / "loaded.mjs", "import x from \"./deeper.mjs\";\n");
  // Both data files are named by a script, but .update-cache.json does not exist and is still not
  // expected in the missing list. The other one is created below and has no recorded digest.
  write_file(kit / "brain-adopt.mjs",
             "read('tools/brain/writer-data.json'); read('tools/brain/.update-cache.json');\n");
  write_file(kit / "writer-data.json", "{}\n");
  for (const char* guard : {"check-no-versioning.mjs", "check-structure.mjs", "check-skills-router.mjs",
                            "check-references.mjs", "check-record.mjs"})
    write_file(kit / guard, sound_guard());
  // Dropping these records turns the rewritten files from corrupt into unverifiable: with no
  // digest to compare against, a difference cannot be shown.
  Json stamp = stamp_of(kit);
  for (const char* changed : {"brain-correct.mjs", "brain-adopt.mjs", "check-no-versioning.mjs", "check-structure.mjs",
                              "check-skills-router.mjs", "check-references.mjs", "check-record.mjs"})
    stamp["files"].erase(changed);
  write_stamp(kit, stamp);
  const InstallFacts f = assess_install_integrity(kit);
  EXPECT_EQ(f.missing, (Names{"deeper.mjs", "ghost.mjs"}));
  // Unrecorded in a stamp that records digests: every engine the kit needs, and the writer's data.
  EXPECT_EQ(f.unverifiable, (Names{"brain-adopt.mjs", "brain-correct.mjs", "check-no-versioning.mjs",
                                   "check-record.mjs", "check-references.mjs", "check-skills-router.mjs",
                                   "check-structure.mjs", "loaded.mjs", "writer-data.json"}));
  // These two are needed by the edited scripts and so appear as unverifiable as well, yet they are
  // not names the kit ships. One file can stand in both lists.
  EXPECT_EQ(f.unrecognised_files_present, (Names{"loaded.mjs", "writer-data.json"}));
  EXPECT_FALSE(f.ok);
}

TEST(InstallIntegrity, AStampWithoutDigestsJudgesByPresenceAndGuardLiveness) {
  struct Case {
    const char* label;
    Json stamp;
    std::string guard;  // the text of check-record.mjs
    std::string manifest;
    bool ok;
    Names hollow;
  };
  // This text is 297 bytes, nearly all spaces. It does import the shared module, so the case shows
  // that the import alone does not make a guard live.
  const std::string stub = "await import('./brain-guards.mjs');\n" + std::string(260, ' ') + "\n";
  // Cutting 55 characters removes the import up to its closing parenthesis and leaves the
  // semicolon, the long comment line and the runGuard call. The commented import put in front is
  // then the one place that names the shared module.
  const std::string commented = "// await import('./brain-guards.mjs')\n" + sound_guard().substr(55);
  for (const Case& c : std::initializer_list<Case>{
           {"no digests, sound guards", Json::object(), sound_guard(), "no-digests", true, {}},
           {"stripped",
            {{"installedAt", "2026-12-01"}, {"files", Json::object()}},
            sound_guard(),
            "stripped",
            false,
            {}},
           {"a guard cut to a stub", Json::object(), stub, "no-digests", false, {"check-record.mjs"}},
           {"the boot only in a comment still counts", Json::object(), commented, "no-digests", true, {}},
       }) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const stdfs::path kit = planted_kit(dir);
    // The stamp replaces the one with full digests, so the guards written next cannot be reported
    // as corrupt. The four other guards are kept sound so that the outcome depends on
    // check-record.mjs and the stamp alone.
    write_stamp(kit, c.stamp);
    for (const char* guard :
         {"check-no-versioning.mjs", "check-structure.mjs", "check-skills-router.mjs", "check-references.mjs"})
      write_file(kit / guard, sound_guard());
    write_file(kit / "check-record.mjs", c.guard);
    stdfs::remove(kit / "brain-activation.d.mts");  // unrecorded, so a declared file absent only
    const InstallFacts f = assess_install_integrity(kit);
    EXPECT_EQ(f.manifest, c.manifest);
    EXPECT_EQ(f.ok, c.ok);
    // Without digests nothing can be verified, even in the cases where ok is true. The removed
    // type declaration does not turn ok false either, as the first case shows.
    EXPECT_FALSE(f.verified);
    EXPECT_EQ(f.hollow_guards, c.hollow);
    EXPECT_EQ(f.declared_files_absent, Names{"brain-activation.d.mts"});
    EXPECT_EQ(f.missing, Names{});
  }
}

TEST(InstallIntegrity, AnotherReleaseIsJudgedByItsOwnRecord) {
  TempDir dir;
  const stdfs::path kit = planted_kit(dir);
  Json stamp = stamp_of(kit);
  stamp.erase("version");
  // The record lists a file that is not in the folder, with a value of the same length as a
  // SHA-256 in hex. It accounts for both the missing entry and the count of one differing file, as
  // the remaining records still match.
  stamp["files"]["old-engine.mjs"] = std::string(64, 'a');
  write_stamp(kit, stamp);
  write_file(kit / "notes.txt", "mine\n");
  const InstallFacts f = assess_install_integrity(kit);
  EXPECT_EQ(f.release, InstallRelease::OtherRelease);
  EXPECT_EQ(f.missing, Names{"old-engine.mjs"});
  EXPECT_EQ(f.hollow_guards, Names{});
  // The same notes.txt is reported in the test of this release above. Here the folder is judged by
  // its own record, so the extra file is left out.
  EXPECT_EQ(f.unrecognised_files_present, Names{});
  EXPECT_EQ(f.install_release["state"], "other-release");
  EXPECT_EQ(f.install_release["installedVersion"], nullptr);
  EXPECT_EQ(f.install_release["filesDiffering"], 1);
  EXPECT_EQ(f.install_release["detail"],
            "tools/brain/ holds another release of the brain's Node engines (a release it does not name; 1 of the "
            "files its install record lists differ from this engine's release, kit 0.3.0). It is judged by its own "
            "install record, not by this release's tables, so nothing of yours is newly blocking. To bring it to "
            "this release: the upgrade command arrives with the native upgrade.");
  EXPECT_TRUE(other_release_note("0.2.0", 3)
                  .starts_with("tools/brain/ holds another release of the brain's Node engines (version 0.2.0; 3 of"));
}

TEST(InstallIntegrity, AFolderWithoutEnginesIsNotANodeInstall) {
  TempDir dir;
  write_file(dir / "tools/brain/reference-anchors.json", "{}\n");
  // An upper-case name is not taken for an engine, so the folder still counts as one without Node
  // engines.
  write_file(dir / "tools/brain/CHECK-RECORD.MJS", "x\n");
  // Written as raw text because a Json object cannot hold the key "files" twice. The repeated key
  // is what makes the manifest ambiguous.
  write_file(dir / "tools/brain/brain-kit.json", R"({"files": {"a": "b"}, "files": {}})");
  const InstallFacts f = assess_install_integrity(dir / "tools/brain");
  EXPECT_EQ(f.release, InstallRelease::NoNodeEngines);
  EXPECT_EQ(f.manifest, "ambiguous");
  EXPECT_TRUE(f.ok);
  EXPECT_FALSE(f.verified);
  EXPECT_EQ(assess_install_integrity(dir / "nowhere").manifest, "absent");
}

TEST(InstallIntegrity, TheNamePatternsTakeWhatTheKitsScriptsMean) {
  // The quotes around a name need not match, and "reimport" counts because nothing is required
  // before the keyword. "../z.mjs" fails for want of "./" right after the quote, and "./w.mjsx"
  // because a quote must follow ".mjs".
  EXPECT_EQ(imported_sibling_modules("import a from \"./x.mjs'; export * from`./y.mjs`; import('../z.mjs'); "
                                     "from './w.mjsx'; reimport(\"./v.mjs\")"),
            (Names{"x.mjs", "y.mjs", "v.mjs"}));
  // No boundary is needed after the extension, so a.jsonl yields a.json, while the longest match
  // keeps e.json.json whole.
  EXPECT_EQ(named_kit_data_files("tools/brain/a.jsonl tools/brain/b.cjs, tools/brain/.c.json tools/brain/d.txt "
                                 "tools/brain/e.json.json"),
            (Names{"a.json", "b.cjs", ".c.json", "e.json.json"}));
}

TEST(InstallIntegrity, AnAuthorityIsWiredOnlyWhenItsConsumerStillEnforcesIt) {
  TempDir dir;
  const stdfs::path kit = dir.path();
  // The text sets near misses beside real uses: a token continued by "-extra", a member access, a
  // name inside a string, and "//" inside strings, which must not start a comment.
  write_file(kit / "consumer.mjs",
             "// uses COMMENTED_ONLY here\n/* and APPARATUS_FIELDS */\nconst k = 'record-inside-inert-region-extra';\n"
             "read(x.APPARATUS_FIELDS, 1); declaredFiles(); const s = \"QUOTED\";\n"
             "const u = 'https://x' + \"// HELD_IN_A_STRING\"; // LINE_COMMENTED\n");
  // When a row's module is also its consumer, the declaration itself does not count as use.
  // ONCE_MORE must not pass for a second ONCE, because "_" continues the identifier.
  write_file(kit / "self.mjs",
             "export const ONCE = 1;\nexport const TWICE = 2;\nuse(TWICE);\nexport const ONCE_MORE = 3;\n");
  // Five of the ten rows are expected back, in row order. SHIPPED_TYPES passes although the
  // consumer never names it, since its last field is true; the NEVER_NAMED row below has the same
  // shape with false and is reported. QUOTED passes because its name stands in a string, which is
  // not blanked.
  const std::array<AuthorityRow, 10> rows = {{
      {"GONE", "a.mjs", "deleted.mjs", "GONE", false},
      {"COMMENTED_ONLY", "a.mjs", "consumer.mjs", "COMMENTED_ONLY", false},
      {"INERT_KINDS", "a.mjs", "consumer.mjs", "record-inside-inert-region", false},
      {"APPARATUS_FIELDS", "a.mjs", "consumer.mjs", "APPARATUS_FIELDS", false},
      {"SHIPPED_TYPES", "a.mjs", "consumer.mjs", "declaredFiles", true},
      {"QUOTED", "a.mjs", "consumer.mjs", "declaredFiles", false},
      {"ONCE", "self.mjs", "self.mjs", "ONCE", false},
      {"TWICE", "self.mjs", "self.mjs", "TWICE", false},
      {"HELD_IN_A_STRING", "a.mjs", "consumer.mjs", "HELD_IN_A_STRING", false},
      {"LINE_COMMENTED", "a.mjs", "consumer.mjs", "LINE_COMMENTED", false},
  }};
  EXPECT_EQ(unwired_authorities(kit, rows), Json::parse(R"([
      {"name": "GONE", "module": "a.mjs", "consumer": "deleted.mjs",
       "reason": "its declared consumer is not present"},
      {"name": "COMMENTED_ONLY", "module": "a.mjs", "consumer": "consumer.mjs",
       "reason": "its declared consumer does not use COMMENTED_ONLY in code"},
      {"name": "INERT_KINDS", "module": "a.mjs", "consumer": "consumer.mjs",
       "reason": "its declared consumer does not use record-inside-inert-region in code"},
      {"name": "ONCE", "module": "self.mjs", "consumer": "self.mjs",
       "reason": "it is declared in its own module and never used there — a declaration is not an enforcement"},
      {"name": "LINE_COMMENTED", "module": "a.mjs", "consumer": "consumer.mjs",
       "reason": "its declared consumer does not use LINE_COMMENTED in code"}
  ])"));
  const std::array<AuthorityRow, 1> unnamed = {{{"NEVER_NAMED", "a.mjs", "consumer.mjs", "declaredFiles", false}}};
  EXPECT_EQ(unwired_authorities(kit, unnamed)[0]["reason"],
            "its declared consumer uses declaredFiles but never names NEVER_NAMED itself, so the row proves nothing "
            "about NEVER_NAMED");
}

}  // namespace
}  // namespace morvik::engine
