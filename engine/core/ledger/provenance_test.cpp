#include "engine/core/ledger/provenance.hpp"

#include <gtest/gtest.h>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

RecordFields provenance_captured(std::string_view id, std::u32string_view warrant,
                                 std::u32string_view position = U"x") {
  RecordFields r;
  r.id = to_text(id);
  r.status = U"locked";
  r.warrant = Text(warrant);
  r.by = U"Ana";
  r.standing = U"Lead";
  r.position = Text(position);
  r.captured = true;
  return r;
}

// Without a stamp the witness check finds nothing, so the structural promotion is the only finding.
TEST(CaptureProvenance, AProposalMarkedBindingByHandIsNamedOnceInOrder) {
  EXPECT_TRUE(capture_provenance_findings(nullptr, {provenance_captured("D-1", U"decided")}, "L").empty());
  EXPECT_TRUE(capture_provenance_findings(nullptr, {provenance_captured("D-1", U"stated", U"(REPLACE ME) first")}, "L")
                  .empty());
  RecordFields hand = provenance_captured("D-3", U"stated");
  hand.captured = false;
  EXPECT_TRUE(capture_provenance_findings(nullptr, {hand}, "L").empty());

  auto found = capture_provenance_findings(nullptr, {provenance_captured("D-9", U"stated")}, "L");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "record-manually-promoted");
  EXPECT_EQ(found[0].severity, "error");
  EXPECT_TRUE(found[0].detail.starts_with("D-9 was recorded through the capture act as a PROPOSAL"));
  EXPECT_NE(found[0].detail.find("and has since been marked"), std::string::npos);
  EXPECT_NE(found[0].detail.find("so it is kept and readable"), std::string::npos);
  EXPECT_NE(found[0].detail.find("`--supersedes D-9`"), std::string::npos);

  found = capture_provenance_findings(nullptr,
                                      {provenance_captured("D-9", U"stated"), provenance_captured("D-10", U"")}, "L");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ids, (std::vector<std::string>{"D-10", "D-9"}));
  EXPECT_TRUE(found[0].detail.starts_with("D-10, D-9 were recorded"));
  EXPECT_NE(found[0].detail.find("so they are kept"), std::string::npos);
  EXPECT_NE(found[0].detail.find("To make them bind"), std::string::npos);
  EXPECT_NE(found[0].detail.find("`--supersedes D-10`"), std::string::npos);
}

}  // namespace
}  // namespace morvik::engine::ledger
