#include "engine/core/setup/embedded_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {
namespace stdfs = std::filesystem;

stdfs::path kit_source_folder() { return morvik::testing::source_dir() / "kit"; }

// The carried tables are the kit folder as built: every path, every byte (the stamp template's
// settings aside) and every shipped digest.
TEST(EmbeddedKit, TheTablesAreTheKitFolder) {
  std::vector<std::string> on_disk;
  for (const auto& entry : stdfs::recursive_directory_iterator(kit_source_folder()))
    if (entry.is_regular_file()) on_disk.push_back(stdfs::relative(entry.path(), kit_source_folder()).string());
  std::ranges::sort(on_disk);
  std::vector<std::string> carried;
  for (const KitFile& file : kit_files()) carried.emplace_back(file.path);
  EXPECT_EQ(carried, on_disk);
  ASSERT_EQ(carried.size(), 62u);

  for (const KitFile& file : kit_files()) {
    SCOPED_TRACE(std::string(file.path));
    if (file.path != "tools/brain/brain-kit.json") {
      EXPECT_EQ(file.contents, morvik::testing::read_file(kit_source_folder() / file.path));
    }
    EXPECT_TRUE(file.contents.ends_with('\n'));
  }

  std::vector<std::string> names;
  for (const KitFileDigest& row : kit_file_digests()) {
    names.emplace_back(row.name);
    EXPECT_EQ(row.digest,
              crypto::sha256_hex(morvik::testing::read_file(kit_source_folder() / "tools/brain" / row.name)))
        << row.name;
  }
  ASSERT_EQ(names.size(), 51u);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_EQ(names.front(), ".gitignore");
  EXPECT_EQ(names.back(), "upgrade-verdicts.mjs");
  EXPECT_FALSE(shipped_digest("brain-kit.json"));
  EXPECT_TRUE(find_kit_file("tools/brain/brain-kit.json"));
}

// The authority rows are read from the kit's registry when the engine is built, by the same script
// run here on registries written the ways a registry can be: a registry whose entries cannot be
// read as rows, or that names a file the kit does not hold, fails the build.
TEST(EmbeddedKit, TheAuthorityRowsAreTheEntriesOfTheKitsRegistry) {
  morvik::testing::TempDir dir;
  const auto rows_of = [&](const stdfs::path& registry, const std::string& names) {
    const auto run = morvik::testing::sh(
        "cmake '-DREGISTRY=" + registry.string() + "' '-DNAMES=" + names + "' -DOUTPUT=rows.txt -P '" +
            (morvik::testing::source_dir() / "cmake/authority_rows.cmake").string() + "' 2>&1",
        dir.path());
    return run.status == 0 ? morvik::testing::read_file(dir / "rows.txt") : "failed: " + run.output;
  };

  std::string kit_names;
  for (const KitFileDigest& row : kit_file_digests())
    kit_names += std::string(kit_names.empty() ? "" : ";") += row.name;
  std::string carried = std::to_string(kit_authority_rows().size()) + "\n";
  for (const AuthorityRow& row : kit_authority_rows()) {
    carried += "    {\"" + std::string(row.name) + "\", \"" + std::string(row.module) + "\", \"" +
               std::string(row.consumer) + "\", \"" + std::string(row.reads) + "\", " +
               (row.via_only ? "true" : "false") + "},\n";
    EXPECT_TRUE(shipped_digest(row.module) && shipped_digest(row.consumer)) << row.name;
  }
  EXPECT_EQ(rows_of(kit_source_folder() / "tools/brain/authority-registry.mjs", kit_names), carried);

  const std::string names = "ledger-grammar.mjs;brain-correct.mjs;check-brain-aggregate.mjs;check-brain.mjs";
  const std::string entries =
      "// The registry.\n"
      "export const AUTHORITIES = Object.freeze([\n"
      "  // the grammar\n"
      "  { name: 'KINDS', module: 'ledger-grammar.mjs', consumer: \"brain-correct.mjs\", reads: 'SEVERITY' },\n"
      "  /* a block\n     comment */\n"
      "  {\n    \"name\": \"HANDSHAKE\",\n    module: `check-brain-aggregate.mjs`,\n    consumer: 'check-brain.mjs',\n"
      "    reads: '\"morvik/brain-check/1\"',\n    viaOnly: 'read through the handshake',\n  },\n"
      "  { name: 'X', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'X', viaOnly: false },\n";
  const std::string tail = "]);\nexport function unwiredAuthorities() { out.push({ name: row.name }); }\n";
  struct Case {
    std::string label, registry, rows;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"entries as people write them", entries + tail,
            "3\n"
            "    {\"KINDS\", \"ledger-grammar.mjs\", \"brain-correct.mjs\", \"SEVERITY\", false},\n"
            "    {\"HANDSHAKE\", \"check-brain-aggregate.mjs\", \"check-brain.mjs\", \"\\\"morvik/brain-check/1\\\"\", "
            "true},\n"
            "    {\"X\", \"ledger-grammar.mjs\", \"ledger-grammar.mjs\", \"X\", false},\n"},
           {"no list", "export const OTHER = [];\n", "0\n"},
           {"a consumer the kit does not hold",
            entries + "  { name: 'Y', module: 'ledger-grammar.mjs', consumer: 'gone.mjs', reads: 'Y' },\n" + tail,
            "names consumer gone.mjs, which the kit does not hold"},
           {"an entry spread in", entries + "  ...MORE,\n" + tail, "entry 3 of AUTHORITIES is not a plain object"},
           {"an entry without reads",
            entries + "  { name: 'Y', module: 'ledger-grammar.mjs', consumer: 'brain-correct.mjs' },\n" + tail,
            "entry 3 of AUTHORITIES has no text reads"},
       }) {
    SCOPED_TRACE(c.label);
    morvik::testing::write_file(dir / "registry.mjs", c.registry);
    const std::string rows = rows_of(dir / "registry.mjs", names);
    if (rows.starts_with("failed: ")) {
      std::string flat;  // cmake wraps its message over lines
      for (char ch : rows) flat += ch == '\n' ? ' ' : ch;
      std::string squeezed;
      for (char ch : flat)
        if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
      EXPECT_NE(squeezed.find(c.rows), std::string::npos) << rows;
    } else {
      EXPECT_EQ(rows, c.rows);
    }
  }
}

TEST(EmbeddedKit, ReportOrderIgnoresLetterCaseAndAnUnknownPathComesLast) {
  EXPECT_LT(kit_file_order(".ai/domains/00_INDEX.md"), kit_file_order(".ai/EXECUTION-QUEUE.md"));
  EXPECT_EQ(kit_file_order(".ai/00_NAVIGATION.md"), 0);
  EXPECT_EQ(kit_file_order("AGENTS.md"), 9);
  EXPECT_EQ(kit_file_order("agents.md"), 62);
  EXPECT_FALSE(find_kit_file("agents.md"));
  EXPECT_EQ(kit_file_order("tools/brain/notes.txt"), 62);
}

TEST(EmbeddedKit, TheStampTemplateNamesTheKit) {
  EXPECT_EQ(kit_identity().version, "0.3.0");
  EXPECT_EQ(kit_identity().source, "morvik-brain-kit");
  EXPECT_FALSE(kit_identity().repo.empty());
  EXPECT_EQ(find_kit_file("tools/brain/brain-kit.json")->contents.find('@'), std::string_view::npos);
}

TEST(EmbeddedKit, FileNamesHaveTheirKindAndOwner) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> kind;
    std::string_view owner;  // with "skills.mjs" and "reference-anchors.json" declared the customer's
  };
  const std::vector<std::string> owned{"skills.mjs", "reference-anchors.json", "brain-kit.json"};
  const std::vector<Case> cases{
      {"brain-kit.json", "data", "install-record"},
      {"reference-anchors.json", "data", "customer-data-declared"},
      {".gitignore", "metadata", "product"},
      {"skills-router.js", "retired", "retired"},
      {"skills-router.cjs", "command", "product"},
      {"skills-router.mjs", std::nullopt, "customer-file"},
      {".upgrade-backup", "runtime-state", "runtime-state"},
      {"check-brain-aggregate.mjs", "stage", "product"},
      {"skills.mjs", "engine", "customer-declared"},
      {"CHECK-RECORD.MJS", std::nullopt, "customer-file"},
      {"notes.d.mts", std::nullopt, "customer-file"},
      {"", std::nullopt, "customer-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(kit_file_kind(c.name), c.kind);
    EXPECT_EQ(classify_kit_file(c.name, owned), c.owner);
  }
  EXPECT_EQ(classify_kit_file("reference-anchors.json", {}), "customer-data");
}

TEST(EmbeddedKit, TextDigestsIgnoreOneByteOrderMarkAndCarriageReturnsBeforeLineFeeds) {
  const std::string plain = text_digest("a\nb\n");
  EXPECT_EQ(plain, crypto::sha256_hex("a\nb\n"));
  EXPECT_EQ(text_digest("\xEF\xBB\xBF"
                        "a\r\nb\r\n"),
            plain);
  EXPECT_NE(text_digest("a\rb\n"), plain);
  EXPECT_NE(text_digest("\xEF\xBB\xBF\xEF\xBB\xBF"
                        "a\nb\n"),
            plain);
  EXPECT_EQ(text_digest("\xff\r\n"), crypto::sha256_hex("\xff\n"));
}

}  // namespace
}  // namespace morvik::engine
