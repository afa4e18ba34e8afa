// The stamp's surface records and a block's provenance: which blocks this install wrote, which the
// record has moved past, and which someone changed.

#include "engine/core/surfaces/surface_stamp.hpp"

#include <gtest/gtest.h>

#include "common/crypto/sha256.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/presence_render.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The rendering and the classification get the same fixed time, so the expected block cannot shift
// between them or between runs.
const std::string k_stamp_now = "2026-06-01T00:00:00.000Z";

// Dereferences the parse result unchecked, so each literal passed in has to be valid JSON.
JsValue parsed(std::string_view text) { return *js_parse(text); }

TEST(SurfaceStamp, ReadersTakeOnlyWhatHasTheShapeTheyExpect) {
  const JsValue excluded = parsed(R"({"surfacesExcluded": ["cursor", 3, "cursor", "zed"]})");
  // The number is dropped for its type and the second "cursor" as a repeat, which leaves two names
  // in first-seen order.
  EXPECT_EQ(excluded_surfaces(&excluded), (std::vector<std::string>{"cursor", "zed"}));
  EXPECT_TRUE(excluded_surfaces(nullptr).empty());
  // Covers `surfaces` as an array, `surfaces` as text, and a stamp that is itself an array; all
  // three must read as recording nothing.
  for (std::string_view odd : {R"({"surfaces": ["AGENTS.md"]})", R"({"surfaces": "AGENTS.md"})", "[1]"}) {
    const JsValue stamp = parsed(odd);
    EXPECT_TRUE(recorded_surface_paths(&stamp).empty()) << odd;
    EXPECT_EQ(recorded_surface_digest(&stamp, "AGENTS.md"), "") << odd;
  }
  const JsValue recorded = parsed(R"({"surfaces": {"AGENTS.md": "abc", "": "x", "CLAUDE.md": 3}})");
  // The empty key is dropped, but CLAUDE.md stays a recorded path even though its value 3 yields
  // no digest.
  EXPECT_EQ(recorded_surface_paths(&recorded), (std::set<std::string>{"AGENTS.md", "CLAUDE.md"}));
  EXPECT_EQ(recorded_surface_digest(&recorded, "AGENTS.md"), "abc");
  EXPECT_EQ(recorded_surface_digest(&recorded, "CLAUDE.md"), "");
}

TEST(SurfaceStamp, TheZedSurfaceIsPresentOnlyOnItsOwnEvidence) {
  TempDir dir;
  write_file(dir / ".rules", "x");
  // Writing this file also needs the .claude folder, which is the evidence for row 1, while
  // CLAUDE.md itself stays missing.
  write_file(dir / ".claude/settings.json", "{}");
  auto detected = present_surface_files(dir.path());
  ASSERT_EQ(detected.size(), 10u);
  // The indexes follow table order: 9 is zed and 1 is claude, so reordering the rows breaks these
  // checks.
  EXPECT_TRUE(detected[9].file_exists);
  EXPECT_FALSE(detected[9].present);
  EXPECT_TRUE(detected[1].present);
  EXPECT_FALSE(detected[1].file_exists);
  fs::create_directories(dir / ".zed");
  EXPECT_TRUE(present_surface_files(dir.path())[9].present);
}

TEST(SurfaceStamp, ABlocksProvenanceComesFromItsDigestAndTodaysRendering) {
  TempDir dir;
  const fs::path repo = dir.path();
  write_file(repo / ".ai/DECISIONS-LEDGER.md", "# Decisions\n");
  std::string current = current_block(repo, k_stamp_now);
  // Drops the final LF, because the text form of classify_surface expects the rendering without
  // it.
  current.pop_back();
  const std::string file = "# Mine\n\n" + current + "\n";
  const auto stamp_with = [](std::string_view digest) {
    return parsed(R"({"surfaces": {"AGENTS.md": ")" + std::string(digest) + "\"}}");
  };
  std::string crlf_block;
  for (char c : current) crlf_block += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Both markers are kept so that the region still governs; only the text between them differs
  // from today's block.
  const std::string stale = std::string(k_mark_start) + "\nold\n" + std::string(k_mark_end);
  std::string unvouched_current = current;
  // A note this install adds from its own evidence does not make a block someone else's.
  std::string note;
  for (std::string_view line : k_unvouched_note) note += "\n" + std::string(line);
  // Every note line carries its LF in front and goes in before the LF of the end marker, so both
  // the note and the marker stay on lines of their own.
  unvouched_current.insert(unvouched_current.find("\n" + std::string(k_mark_end)), note);

  struct Case {
    std::string_view label;
    std::string text;
    std::string digest;
    std::string_view provenance;
  };
  // The "edited by hand" row pairs the old text with the digest of a different block. In the last
  // row "other" matches no digest, so only the comparison without the note can give "current".
  for (const Case& c : std::initializer_list<Case>{
           {"no block", "# Mine\n", normalized_text_digest(current), "unknown"},
           {"no digest", file, "", "unknown"},
           {"ours and current", file, normalized_text_digest(current), "current"},
           {"raw bytes with CR LF", "x\r\n" + crlf_block + "\r\n", crypto::sha256_hex(crlf_block), "current"},
           {"ours, record moved on", stale + "\n", normalized_text_digest(stale), "kit-owned-stale"},
           {"edited by hand", stale + "\n", normalized_text_digest(current), "diverged"},
           {"today's apart from the note", unvouched_current + "\n", "other", "current"},
       }) {
    const JsValue stamp = stamp_with(c.digest);
    EXPECT_EQ(classify_surface(repo, "AGENTS.md", c.text, &stamp, k_stamp_now), c.provenance) << c.label;
  }
}

}  // namespace
}  // namespace morvik::engine
