#include "engine/core/capture/witness_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/ledger/witness.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using ledger::to_text;
using ledger::witness_of;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

ledger::RecordFields record(std::string_view id) {
  ledger::RecordFields r;
  r.id = to_text(id);
  r.position = U"Use spaces";
  r.status = U"locked";
  r.warrant = U"decided";
  r.by = U"Ana";
  r.standing = U"Lead";
  r.at = U"2026-06-01T10:00:00.000Z";
  return r;
}

TEST(CaptureWitness, TheStampKeepsItsKeyAndMembersAndIsNeverWrittenThroughALink) {
  TempDir dir;
  const fs::path stamp = dir / "tools" / "brain" / "brain-kit.json";
  write_file(stamp,
             "\xEF\xBB\xBF"
             R"({"version":"1.0.0","captureWitnessKey":"abc","presenceLimit":3})");
  ASSERT_TRUE(compute_capture_witness(dir.path(), record("D-001")));
  EXPECT_TRUE(read_file(stamp).starts_with("\xEF\xBB\xBF{")) << "the byte-order mark stays";
  auto value = js_parse(read_file(stamp).substr(3));
  ASSERT_TRUE(value);
  const std::string key = *value->object()->find("captureWitnessKey")->string();
  EXPECT_EQ(key.size(), 64u) << "a short key is replaced";
  EXPECT_EQ(value->object()->entries()[2].key, "presenceLimit") << "members stay in their places";
  EXPECT_TRUE(read_file(stamp).ends_with("}\n"));

  ASSERT_TRUE(compute_capture_witness(dir.path(), record("D-002")));
  value = js_parse(read_file(stamp).substr(3));
  EXPECT_EQ(*value->object()->find("captureWitnessKey")->string(), key) << "a minted key is kept";
  const JsObject* table = value->object()->find("captureWitness")->object();
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 2u);
  EXPECT_EQ(json_stringify(*table->find("D-001")), json_stringify(witness_of(key, record("D-001"))));

  const std::string kept = read_file(stamp);
  fs::rename(stamp, dir / "real.json");
  fs::create_symlink(dir / "real.json", stamp);
  EXPECT_FALSE(compute_capture_witness(dir.path(), record("D-003")));
  fs::remove(stamp);
  fs::create_hard_link(dir / "real.json", stamp);
  EXPECT_FALSE(compute_capture_witness(dir.path(), record("D-003")));
  EXPECT_EQ(read_file(dir / "real.json"), kept);
  fs::remove(stamp);
  EXPECT_FALSE(compute_capture_witness(dir.path(), record("D-003"))) << "no stamp is invented";
  write_file(stamp, "null");
  EXPECT_FALSE(compute_capture_witness(dir.path(), record("D-003")));
  EXPECT_EQ(read_file(stamp), "null");
}

}  // namespace
}  // namespace morvik::engine
