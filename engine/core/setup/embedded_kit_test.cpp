/*
 * Checks the tables built into the engine against the kit folder they come from, and the functions
 * that classify, order and digest kit files. The table tests read the source tree and compare
 * paths, bytes and digests. The authority rows are tested twice: by running the build's own CMake
 * script again on the real registry and on small written ones, and by following a fixed list of
 * declared authorities in order. The remaining tests use literal names and byte strings, with
 * expected values that must be updated when the kit gains or loses files.
 */
#include "engine/core/setup/embedded_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {
namespace stdfs = std::filesystem;

stdfs::path kit_source_folder() { return morvik::testing::source_dir() / "kit"; }

// The carried tables are the kit folder as built: every path, every byte (the stamp template's
// settings aside) and every shipped digest.
TEST(EmbeddedKit, TheTablesAreTheKitFolder) {
  // Collects every regular file below the kit folder, hidden ones included, as a path relative to
  // that folder, the form in which the table stores it.
  std::vector<std::string> on_disk;
  for (const auto& entry : stdfs::recursive_directory_iterator(kit_source_folder()))
    if (entry.is_regular_file()) on_disk.push_back(stdfs::relative(entry.path(), kit_source_folder()).string());
  // Only the list from disk is sorted. The carried list is compared as it stands, so the equality
  // also proves that the table is in byte order.
  std::ranges::sort(on_disk);
  std::vector<std::string> carried;
  for (const KitFile& file : kit_files()) carried.emplace_back(file.path);
  EXPECT_EQ(carried, on_disk);
  // Adding or removing a kit file means changing this number along with the 62 expected for
  // unknown paths further down.
  ASSERT_EQ(carried.size(), 62u);

  for (const KitFile& file : kit_files()) {
    SCOPED_TRACE(std::string(file.path));
    // The stamp's settings are filled in at build time, so its carried bytes need not equal those
    // in the folder.
    if (file.path != "tools/brain/brain-kit.json") {
      EXPECT_EQ(file.contents, morvik::testing::read_file(kit_source_folder() / file.path));
    }
    EXPECT_TRUE(file.contents.ends_with('\n'));
  }

  std::vector<std::string> names;
  for (const KitFileDigest& row : kit_file_digests()) {
    names.emplace_back(row.name);
    // Hashes the raw bytes, not the normal form. For a text with LF endings and no byte-order mark
    // the two are the same, so these digests can be compared with those of text_digest.
    EXPECT_EQ(row.digest,
              crypto::sha256_hex(morvik::testing::read_file(kit_source_folder() / "tools/brain" / row.name)))
        << row.name;
  }
  ASSERT_EQ(names.size(), 51u);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_EQ(names.front(), ".gitignore");
  EXPECT_EQ(names.back(), "upgrade-verdicts.mjs");
  // The stamp is planted like any other kit file but has no shipped digest.
  EXPECT_FALSE(shipped_digest("brain-kit.json"));
  EXPECT_TRUE(find_kit_file("tools/brain/brain-kit.json"));
}

// The authority rows are read from the kit's registry when the engine is built, by the same script
// run here on registries written the ways a registry can be: a registry whose entries cannot be
// read as rows, or that names a file the kit does not hold, fails the build.
TEST(EmbeddedKit, TheAuthorityRowsAreTheEntriesOfTheKitsRegistry) {
  // One folder serves all runs of the script: each writes its rows to rows.txt there, and the
  // written registries replace one another.
  morvik::testing::TempDir dir;
  // Runs the script by itself and returns the rows it wrote, or its messages after "failed: ". The
  // definitions stand before -P because CMake requires them there, and error output is joined to
  // the normal output so that the message can be examined.
  const auto rows_of = [&](const stdfs::path& registry, const std::string& names) {
    // The list of names is separated by semicolons, which the shell would take as ends of commands
    // if the argument were not in single quotes.
    const auto run = morvik::testing::sh(
        "cmake '-DREGISTRY=" + registry.string() + "' '-DNAMES=" + names + "' -DOUTPUT=rows.txt -P '" +
            (morvik::testing::source_dir() / "cmake/authority_rows.cmake").string() + "' 2>&1",
        dir.path());
    return run.status == 0 ? morvik::testing::read_file(dir / "rows.txt") : "failed: " + run.output;
  };

  std::string kit_names;
  // The right-hand side is evaluated first: a separator, empty for the first name, gets the name
  // appended, and the result is added to the list. This gives "a;b;c" with no semicolon at either
  // end, which CMake reads as a list.
  for (const KitFileDigest& row : kit_file_digests())
    kit_names += std::string(kit_names.empty() ? "" : ";") += row.name;
  // Writes the carried rows back into the script's output format, the count on the first line and
  // then one initializer per row. The fields are joined without escaping, which fits rows that
  // hold no quote or backslash.
  std::string carried = std::to_string(kit_authority_rows().size()) + "\n";
  for (const AuthorityRow& row : kit_authority_rows()) {
    carried += "    {\"" + std::string(row.name) + "\", \"" + std::string(row.module) + "\", \"" +
               std::string(row.consumer) + "\", \"" + std::string(row.reads) + "\", " +
               (row.via_only ? "true" : "false") + "},\n";
    // Both ends of a row must be shipped files, so a row cannot name a module or consumer that an
    // install would lack.
    EXPECT_TRUE(shipped_digest(row.module) && shipped_digest(row.consumer)) << row.name;
  }
  EXPECT_EQ(rows_of(kit_source_folder() / "tools/brain/authority-registry.mjs", kit_names), carried);

  // The small registries are checked against these four names instead of the whole kit, so a name
  // such as gone.mjs is certain to be unknown.
  const std::string names = "ledger-grammar.mjs;brain-correct.mjs;check-brain-aggregate.mjs;check-brain.mjs";
  // Three entries that vary what a person may write: line and block comments, quoted and bare
  // keys, all three kinds of string quotes, entries on one line or many. The second one's reads
  // contains double quotes, which must come out escaped, and its viaOnly is a text, which counts
  // as true.
  const std::string entries =
      "// The registry.\n"
      "export const AUTHORITIES = Object.freeze([\n"
      "  // the grammar\n"
      "  { name: 'KINDS', module: 'ledger-grammar.mjs', consumer: \"brain-correct.mjs\", reads: 'SEVERITY' },\n"
      "  /* a block\n     comment */\n"
      "  {\n    \"name\": \"HANDSHAKE\",\n    module: `check-brain-aggregate.mjs`,\n    consumer: 'check-brain.mjs',\n"
      "    reads: '\"morvik/brain-check/1\"',\n    viaOnly: 'read through the handshake',\n  },\n"
      "  { name: 'X', module: 'ledger-grammar.mjs', consumer: 'ledger-grammar.mjs', reads: 'X', viaOnly: false },\n";
  // Closes the list and adds a function holding something that looks like an entry; the rows must
  // end at the bracket and not pick it up.
  const std::string tail = "]);\nexport function unwiredAuthorities() { out.push({ name: row.name }); }\n";
  // For a registry that is accepted, rows is the script's whole output; for one that is refused,
  // it is a piece of the message.
  struct Case {
    std::string label, registry, rows;
  };
  // The messages count entries from zero: the shared text holds entries 0, 1 and 2, so the one
  // added after it is entry 3. A registry without the list is no failure but gives a count of 0.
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
    // The branch follows what the script did, not what the case wanted, and a mismatch still
    // fails: an unwanted failure message does not contain the expected rows, and unwanted rows do
    // not equal a piece of a message.
    if (rows.starts_with("failed: ")) {
      std::string flat;  // cmake wraps its message over lines
      for (char ch : rows) flat += ch == '\n' ? ' ' : ch;
      // Runs of spaces become one, so a message broken as "gone.mjs,\n  which" reads "gone.mjs,
      // which" and can be searched for as a single sentence.
      std::string squeezed;
      for (char ch : flat)
        if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
      EXPECT_NE(squeezed.find(c.rows), std::string::npos) << rows;
    } else {
      EXPECT_EQ(rows, c.rows);
    }
  }
}

// The authorities the kit's modules declare, by module, in the registry's order; each module's
// names in the order it declares them. The registry holds a row for each authority a module has
// come to declare and its consumer enforces.
struct DeclaredAuthorities {
  std::string_view module;
  std::string_view names;  // separated by single spaces
};
// The order of the modules and of the names within them is what the test relies on. Each piece of
// a long literal ends in a space, since the pieces are joined directly; a space left out would
// fuse two names into one, and a doubled one would add an empty name.
const std::vector<DeclaredAuthorities>& declared_authorities() {
  static const std::vector<DeclaredAuthorities> all = {
      {"ledger-grammar.mjs",
       "DIAGNOSTIC_KINDS INERT_KINDS HEADER_GRAMMAR HEADER_MODES MARKER_GRAMMAR MARKER_FAMILIES "
       "MARKER_REASON_CODES VISIBILITY CM_WHITESPACE PLACEMENT_GOVERNING_VISIBILITY "
       "PLACEMENT_REFUSED_VISIBILITY managedRegionPlacement PLACEMENT_REASONS "
       "SEMANTIC_DIMENSIONS WITNESS_AXES LEDGER_FIELD_DIMENSIONS MATERIAL_DIMENSIONS BLOCK_KINDS "
       "EXPIRY_KINDS BINDING_FIELDS APPARATUS_FIELDS documentRegions REGION_MALFORMATIONS "
       "REGION_STRUCTURE_TOLERATED expiry"},
      {"brain-corpus.mjs",
       "AUTHORITY_CLASSES LAYERS LAYER_NAMES layerName AUTHORITY_CLASS_NAMES "
       "AUTHORITY_CLASS_STATES AUTHORITY_CLASS_FIELDS LAYER_FIELDS STANDINGS STANDING_NAMES "
       "standingName standingRow STANDING_FIELDS AUTHORITY_GOVERNANCE BRAIN_ROOT_DEFAULT "
       "REQUIRED_AUTHORITY_FILES GOVERNED_RECORD_NAME ROOT_CONFIG_OUTCOMES brainRootName "
       "AUTHORITY_STATES AUTHORITY_CONSEQUENCES isBlockingConsequence consequenceRank "
       "requiredAuthorityRows authorityConsequence AUTHORITY_CLASS_PROJECTION LAYER_PROJECTION "
       "SPINE_MEMBER_NAMES"},
      {"agent-surfaces.mjs",
       "PLACEMENT_PROJECTION SURFACE_LIFECYCLE_STATES SURFACE_LIFECYCLE_TRANSITIONS "
       "LIFECYCLE_EVENTS LIFECYCLE_AUTHORITIES LIFECYCLE_EVIDENCE COVERAGE_TERMS "
       "PROJECTION_HEALTH COVERAGE_ATTRIBUTION COVERAGE_READINGS COVERAGE_FINDING_KIND "
       "SURFACE_FINDING_OWNER consentExplains SURFACE_FINDING_CLASS SURFACE_GOVERNANCE "
       "SURFACE_ORIGIN_ARMS PROVENANCE_ANNOTATIONS SURFACE_ID_RULE SURFACE_FINDING_SEVERITY "
       "PRESENCE_CONSTANTS PRESENCE_OPENERS"},
      {"brain-correct.mjs", "identityKey RECORD_EVIDENCE_GRADES RECORD_EVIDENCE_FIELDS RECORD_PROBLEM_SPELLINGS EXIT"},
      {"filesystem-authority.mjs",
       "SKIP_REASONS COVERAGE_CLASSES COVERAGE_GRADES DOCUMENT_READ_STATES DECLARED_EXCLUSIONS "
       "EXCLUSION_PURPOSES REPOSITORY_MARKERS locateBrain locateDeclaredBrain declaredBrainRoot "
       "INSTALL_STAMP_REL observeRequiredAuthorities JSON_READ_STATES readJsonFile"},
      {"output-authority.mjs",
       "CLAIM_REGISTRY NETWORK_SURFACES RELEASE_RESOURCE CERTIFICATION_CLASSES "
       "BLOCKING_CERTIFICATION_CLASSES CAPTURE_FORBIDDEN FOLDED_APPARATUS CAPTURE_DISCLOSURE "
       "COMMERCIAL_SURFACES COMMERCIAL_TERMS COMMERCIAL_TERMS_PROJECTION APPARATUS_PROBES "
       "APPARATUS_FORMS apparatusStages TRANSFORM_AUTHORITY FIELD_ROLES NETWORK_MECHANISM_FIELDS "
       "NETWORK_SURFACE_FIELDS parseCommandArgs PROFILES CLASS_PATTERNS EVIDENCE_CUSTODY_OF "
       "COMMAND_FLAGS LOCAL_RELEASE_SOURCE DOC_POINTERS DOC_POINTER_FIELDS"},
      {"brain-guards.mjs",
       "LEGITIMATE_NAME_SHAPE GUARD_COULD_NOT_RUN_KINDS resolveLegitimateToken "
       "INSTALL_MANIFEST_STATES INSTALL_MANIFEST_STATE_FIELDS BRAIN_CHECK_GUARDS "
       "BRAIN_RUNTIME_FILES SEVERITY_GRADES GUARD_EXIT VERSION_TOKEN_FAMILIES "
       "TEACHING_EXPECTATIONS renderFamilyControl TEACHING_SCOPES SEMANTIC_UNIT_MECHANISMS "
       "EXTERNAL_PIN_RELATION EXTERNAL_IDENTITY_KINDS EXTERNAL_PIN_BOUNDARIES "
       "renderExternalPinRelation PROSE_POSITION_TEMPLATES GOVERNED_NAME_NORMALISATION "
       "LATIN_HOMOGLYPHS INTEGER_SPELLINGS VERSION_GRAMMAR_PROJECTION GOVERNED_EXTENSION_RULE "
       "renderSemanticUnit NO_VERSIONING_FINDING_CATEGORIES walkFilesFollowingLinks "
       "GUARD_REPORT_FIELDS GUARD_SCANNED_UNITS GUARDS_PROJECTION GUARD_JSON_PROJECTION "
       "GUARD_ARGUMENTS_PROJECTION"},
      {"installed-manifest.mjs",
       "FILE_CUSTODY DIGEST_NORMALISATIONS DIGEST_RULE_PROJECTION FILE_CUSTODY_FIELDS "
       "ENTRY_POINT_MODULE_KINDS NON_MJS_ENTRY_POINTS RETIRED_ENTRY_POINTS REQUIRED_EXPORTS "
       "SHIPPED_COMMANDS SHIPPED_DATA SHIPPED_TYPES SHIPPED_STAGES"},
      {"skills.mjs", "CONSENT_SCHEMA FRONTMATTER_CONSTRUCTS"},
      {"repository-intelligence.mjs",
       "STATUS_CHECK_UNIVERSE coverageIdentity CUSTOMER_STATUS_CONTRACT certificationOf "
       "CHECK_CERTIFICATIONS"},
      {"customer-write.mjs",
       "WRITE_STATES WRITE_CONSEQUENCES writeCustomerFile decodesLosslessly withoutLeadingBom "
       "WRITE_OUTCOMES WRITE_CLASSES writeGovernedAuthority effectOf findDuplicateJsonKeys"},
      {"upgrade-verdicts.mjs",
       "VERDICT_FIELDS CUSTODY_COUNTERS COUNTER_BOUNDS EXIT_MEANINGS PROXY_ENVIRONMENT "
       "UPDATE_CHECK_STATES UPDATE_CHECK_STATE_NAMES UPDATE_CHECK_STATES_PROJECTION "
       "UPDATE_CHECK_EXITS UPGRADE_EXITS_PROJECTION UPDATE_CHECK_EXITS_PROJECTION"},
      {"governed-operation.mjs",
       "TARGET_VERDICTS OPERATION_OUTCOMES reduceOperation recordAttempt readIdentifierList "
       "machineProjection humanProjection MUTATION_CLASSES IDENTIFIER_STATES MUTATION_INVENTORY"},
      {"update-check.mjs",
       "stampTransaction stampRemovalAuthority KIT_STAMP_OWNERSHIP NOT_ATTEMPTED_STATES "
       "STAMP_AUTHORITY_STATES stampIdentityLabel"},
      {"check-brain-aggregate.mjs", "HANDSHAKE_PROTOCOL"},
      {"authority-registry.mjs", "AUTHORITIES unwiredAuthorities"},
      {"check-regions.mjs", "REGION_SUBJECTS REGION_SCOPE REGION_FAMILIES REGION_SCOPE_PROJECTION"},
      {"reference-graph.mjs",
       "NAME_MENTION_GRAMMAR REFERENCE_SCAN_DEFAULTS REFERENCE_SCOPE_PROJECTION ALIAS_STATUSES "
       "REGISTRY_FIELDS productSpineAnchors"},
      {"brain-activation.mjs", "CAPABILITY_FIELDS PROJECTED_CAPABILITY_FIELDS"},
  };
  return all;
}

// The rows whose consumer, or what the consumer reads it through, is fixed apart from the rule
// that an authority is read under its own name.
struct FixedWiring {
  // What a row of this name must hold. For example, RELEASE_RESOURCE is read by update-check.mjs
  // through releaseResourceUrl, and via_only is true because the consumer does not name the
  // authority itself.
  std::string_view name, consumer, reads;
  bool via_only;
};
// An entry is compared when a row of its name comes up in the table. An entry whose name has no
// row is therefore not reported, and the order of the entries does not matter.
constexpr FixedWiring k_fixed_wiring[] = {
    {"DIAGNOSTIC_KINDS", "agent-surfaces.mjs", "GRAMMAR_SEVERITY", false},
    {"INERT_KINDS", "agent-surfaces.mjs", "record-inside-inert-region", false},
    {"HEADER_MODES", "ledger-grammar.mjs", "document-header", false},
    {"AUTHORITY_GOVERNANCE", "brain-corpus.mjs", "mayGovern", false},
    {"VISIBILITY", "ledger-grammar.mjs", "regionVisibility", false},
    {"CM_WHITESPACE", "ledger-grammar.mjs", "cmTrim", false},
    {"SURFACE_LIFECYCLE_TRANSITIONS", "agent-surfaces.mjs", "lifecycleActionDeclared", false},
    {"LIFECYCLE_EVENTS", "agent-surfaces.mjs", "SURFACE_LIFECYCLE_TRANSITIONS", false},
    {"LIFECYCLE_AUTHORITIES", "agent-surfaces.mjs", "SURFACE_LIFECYCLE_TRANSITIONS", false},
    {"LIFECYCLE_EVIDENCE", "agent-surfaces.mjs", "SURFACE_LIFECYCLE_TRANSITIONS", false},
    {"REQUIRED_AUTHORITY_FILES", "brain-corpus.mjs", "authorityFile", false},
    {"CLAIM_REGISTRY", "output-authority.mjs", "claim", false},
    {"RELEASE_RESOURCE", "update-check.mjs", "releaseResourceUrl", true},
    {"resolveLegitimateToken", "brain-guards.mjs", "resolveLegitimateToken", true},
    {"CERTIFICATION_CLASSES", "output-authority.mjs", "claimConsequence", false},
    {"BLOCKING_CERTIFICATION_CLASSES", "output-authority.mjs", "claimConsequence", false},
    {"CAPTURE_FORBIDDEN", "output-authority.mjs", "claim", false},
    {"SEMANTIC_DIMENSIONS", "ledger-grammar.mjs", "isMaterialDimension", false},
    {"WITNESS_AXES", "ledger-grammar.mjs", "explainedDimensions", false},
    {"MATERIAL_DIMENSIONS", "ledger-grammar.mjs", "isMaterialDimension", false},
    {"SURFACE_FINDING_SEVERITY", "agent-surfaces.mjs", "surfaceSeverity", false},
    {"PRESENCE_CONSTANTS", "agent-surfaces.mjs", "preambleIntact", false},
    {"PRESENCE_OPENERS", "agent-surfaces.mjs", "preambleIntact", false},
    {"EXPIRY_KINDS", "agent-surfaces.mjs", "untilKind", false},
    {"BINDING_FIELDS", "ledger-grammar.mjs", "duplicate-governance-field", false},
    {"SHIPPED_TYPES", "check-brain-aggregate.mjs", "declaredFiles", true},
    {"HANDSHAKE_PROTOCOL", "check-brain.mjs", "morvik/brain-check/1", true},
    {"NO_VERSIONING_FINDING_CATEGORIES", "check-no-versioning.mjs", "noVersioningHeadline", true},
    {"COMMAND_FLAGS", "brain-guards.mjs", "commandFlagRows", true},
};

// Treats the table as a selection from the declared list: authorities may be left out, but the
// rows that exist must follow the list's order.
TEST(EmbeddedKit, TheAuthorityTableFollowsTheDeclaredAuthoritiesInTheirOrder) {
  std::vector<std::pair<std::string, std::string>> declared;
  for (const DeclaredAuthorities& group : declared_authorities()) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t space = group.names.find(' ', from);
      // For the last name there is no further space, so the length becomes a huge number; substr
      // cuts it off at the end of the text, and the loop ends just after.
      declared.emplace_back(std::string(group.names.substr(from, space - from)), std::string(group.module));
      if (space == std::string_view::npos) break;
      from = space + 1;
    }
  }
  // Guards the split above: two names fused by a missing space, or an empty one from a doubled
  // space, would change the total.
  ASSERT_EQ(declared.size(), 222u);
  std::size_t next = 0;
  for (const AuthorityRow& row : kit_authority_rows()) {
    // The search starts after the previous match, so a row that goes backwards or is repeated is
    // not found. The module is compared as well, so a name declared under another module does not
    // count.
    const auto at = std::find(declared.begin() + static_cast<std::ptrdiff_t>(next), declared.end(),
                              std::pair{std::string(row.name), std::string(row.module)});
    // Ends the test at the first misplaced row, because the position computed next would mean
    // nothing for the rows after it.
    ASSERT_NE(at, declared.end()) << row.name << " of " << row.module << " is out of order or not a declared authority";
    // A match at index 4 makes the next search start at index 5.
    next = static_cast<std::size_t>(at - declared.begin()) + 1;
    for (const FixedWiring& fixed : k_fixed_wiring) {
      if (fixed.name != row.name) continue;
      EXPECT_EQ(row.consumer, fixed.consumer) << row.name;
      EXPECT_EQ(row.reads, fixed.reads) << row.name;
      EXPECT_EQ(row.via_only, fixed.via_only) << row.name;
    }
  }
}

TEST(EmbeddedKit, ReportOrderIgnoresLetterCaseAndAnUnknownPathComesLast) {
  // Compared as bytes, "E" comes before "d" and the order would be the reverse; without regard to
  // case, "d" comes before "e".
  EXPECT_LT(kit_file_order(".ai/domains/00_INDEX.md"), kit_file_order(".ai/EXECUTION-QUEUE.md"));
  EXPECT_EQ(kit_file_order(".ai/00_NAVIGATION.md"), 0);
  EXPECT_EQ(kit_file_order("AGENTS.md"), 9);
  // Ignoring case applies to the order, not to the lookup: "agents.md" is not the path
  // "AGENTS.md", so it gets the place after all 62 files instead of 9.
  EXPECT_EQ(kit_file_order("agents.md"), 62);
  EXPECT_FALSE(find_kit_file("agents.md"));
  EXPECT_EQ(kit_file_order("tools/brain/notes.txt"), 62);
}

TEST(EmbeddedKit, TheStampTemplateNamesTheKit) {
  EXPECT_EQ(kit_identity().version, "0.3.0");
  EXPECT_EQ(kit_identity().source, "morvik-brain-kit");
  EXPECT_FALSE(kit_identity().repo.empty());
  // CMake templates mark a variable to be filled in with "@" on both sides, so one left in the
  // stamp would point to a setting that was not replaced.
  EXPECT_EQ(find_kit_file("tools/brain/brain-kit.json")->contents.find('@'), std::string_view::npos);
}

TEST(EmbeddedKit, FileNamesHaveTheirKindAndOwner) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> kind;
    // The expected class when the names in the list below are declared; the undeclared case is
    // checked after the loop.
    std::string_view owner;  // with "skills.mjs" and "reference-anchors.json" declared the customer's
  };
  // The stamp is declared too, to show that this does not change its class: it remains the install
  // record.
  const std::vector<std::string> owned{"skills.mjs", "reference-anchors.json", "brain-kit.json"};
  // Near misses matter most here. Of the three router names one is a command, one is retired and
  // one is unknown, a known name in capitals is unknown, and the empty name has no kind.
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
  // The same file without a declaration; it is customer data either way and never becomes a
  // product file.
  EXPECT_EQ(classify_kit_file("reference-anchors.json", {}), "customer-data");
}

TEST(EmbeddedKit, TextDigestsIgnoreOneByteOrderMarkAndCarriageReturnsBeforeLineFeedsOfUtf8Text) {
  const std::string plain = text_digest("a\nb\n");
  EXPECT_EQ(plain, crypto::sha256_hex("a\nb\n"));
  // The literal is split because a hexadecimal escape takes in as many hexadecimal digits as
  // follow: "\xBF" directly before "a" would be read as one longer escape.
  EXPECT_EQ(text_digest("\xEF\xBB\xBF"
                        "a\r\nb\r\n"),
            plain);
  // A CR without an LF after it is content, so the digest differs.
  EXPECT_NE(text_digest("a\rb\n"), plain);
  // One mark is removed and the second stays in the text that is hashed.
  EXPECT_NE(text_digest("\xEF\xBB\xBF\xEF\xBB\xBF"
                        "a\nb\n"),
            plain);
  // Bytes that are not UTF-8 are no text: they are hashed as they are.
  EXPECT_EQ(text_digest("\xff\r\n"), crypto::sha256_hex("\xff\r\n"));
  // The last byte makes the whole input invalid UTF-8, so even the mark at its start is kept.
  EXPECT_EQ(text_digest("\xEF\xBB\xBF\xff"), crypto::sha256_hex("\xEF\xBB\xBF\xff"));
}

}  // namespace
}  // namespace morvik::engine
