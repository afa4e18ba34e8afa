/*
 * Covers the finding for a captured proposal that has since been marked binding, mostly by way of
 * what must not trigger it. Each call passes a null stamp, so the outcome rests on the record
 * fields alone. The cases without a finding come first, then one id and two ids check the singular
 * and plural wording.
 */
#include "engine/core/ledger/provenance.hpp"

#include <gtest/gtest.h>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

// Locked and captured are fixed here, so a case varies only the id, the warrant and the position.
RecordFields provenance_captured(std::string_view id, std::string_view warrant, std::string_view position = "x") {
  RecordFields r;
  r.id = std::string(id);
  r.status = "locked";
  r.warrant = std::string(warrant);
  r.by = "Ana";
  r.standing = "Lead";
  r.position = std::string(position);
  r.captured = true;
  return r;
}

// Without a stamp the witness check finds nothing, so the structural promotion is the only finding.
TEST(CaptureProvenance, AProposalMarkedBindingByHandIsNamedOnceInOrder) {
  EXPECT_TRUE(capture_provenance_findings(nullptr, {provenance_captured("D-1", "decided")}, "L").empty());
  // A position that opens with the placeholder text yields no finding, although the warrant is
  // "stated".
  EXPECT_TRUE(
      capture_provenance_findings(nullptr, {provenance_captured("D-1", "stated", "(REPLACE ME) first")}, "L").empty());
  RecordFields hand = provenance_captured("D-3", "stated");
  hand.captured = false;
  EXPECT_TRUE(capture_provenance_findings(nullptr, {hand}, "L").empty());

  auto found = capture_provenance_findings(nullptr, {provenance_captured("D-9", "stated")}, "L");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "record-manually-promoted");
  EXPECT_EQ(found[0].severity, "error");
  EXPECT_TRUE(found[0].detail.starts_with("D-9 was recorded through the capture act as a PROPOSAL"));
  EXPECT_NE(found[0].detail.find("and has since been marked"), std::string::npos);
  EXPECT_NE(found[0].detail.find("so it is kept and readable"), std::string::npos);
  EXPECT_NE(found[0].detail.find("`--supersedes D-9`"), std::string::npos);

  // An empty warrant is reported just as "stated" is.
  found = capture_provenance_findings(nullptr, {provenance_captured("D-9", "stated"), provenance_captured("D-10", "")},
                                      "L");
  ASSERT_EQ(found.size(), 1u);
  // The ids come back in text order, not ledger order or by number: '1' sorts before '9'.
  EXPECT_EQ(found[0].ids, (std::vector<std::string>{"D-10", "D-9"}));
  EXPECT_TRUE(found[0].detail.starts_with("D-10, D-9 were recorded"));
  EXPECT_NE(found[0].detail.find("so they are kept"), std::string::npos);
  EXPECT_NE(found[0].detail.find("To make them bind"), std::string::npos);
  EXPECT_NE(found[0].detail.find("`--supersedes D-10`"), std::string::npos);
}

}  // namespace
}  // namespace morvik::engine::ledger
