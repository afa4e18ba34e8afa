#pragma once
// A real git repository for the surface tests: a decisions ledger holding the locked D-1, an install
// stamp, a CLAUDE.md the person wrote and the .claude folder that says the tool is used, wired by
// the applier.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/surfaces/surface_refresh.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::surface_test {

inline const std::string k_now = "2026-06-01T00:00:00.000Z";

// One locked, hand-written record of the ledger.
inline std::string record(std::string_view id, std::string_view position) {
  return "\n### " + std::string(id) + " \u2014 " + std::string(position) +
         "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** " +
         std::string(position) + "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
}

struct WiredRepo {
  morvik::testing::TempDir dir;
  std::filesystem::path root = dir / "repo";
  WiredRepo() {
    morvik::testing::isolate_git();
    std::filesystem::create_directories(root);
    morvik::testing::make_repository(root);
    put(".ai/DECISIONS-LEDGER.md",
        "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n" + record("D-1", "Use tabs"));
    put("tools/brain/brain-kit.json", "{\n  \"brainRoot\": \".ai\"\n}\n");
    put("CLAUDE.md", "# Team notes\n\nKeep this.\n");
    std::filesystem::create_directories(root / ".claude");
    adopt();
  }
  void adopt(AdoptRequest request = {}) const {
    auto wired = apply_surface_wiring(root, request, k_now, "json", nullptr);
    ASSERT_TRUE(wired) << (wired ? "" : wired.error());
  }
  std::string text(std::string_view rel) const { return morvik::testing::read_file(root / rel); }
  void put(std::string_view rel, const std::string& text) const { morvik::testing::write_file(root / rel, text); }
  // Replaces the first `from` in the file with `to`; the text must be there.
  void edit(std::string_view rel, std::string_view from, std::string_view to) const {
    std::string t = text(rel);
    const auto at = t.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    put(rel, t.replace(at, from.size(), to));
  }
  void add_record(std::string_view id, std::string_view position) const {
    put(".ai/DECISIONS-LEDGER.md", text(".ai/DECISIONS-LEDGER.md") + record(id, position));
  }
};

}  // namespace morvik::engine::surface_test
