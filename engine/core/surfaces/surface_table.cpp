/*
 * Holds the fixed table of agent tools and a linear lookup by tool key.
 */
#include "engine/core/surfaces/surface_table.hpp"

namespace morvik::engine {

// Row order is the order of every list built by walking the table. Trailing fields left out take
// their defaults, so zed has to spell out std::nullopt for canonical in order to reach
// evidence_only.
const std::array<SurfaceRow, 10> SURFACES{{
    {"codex", "Codex / AGENTS.md", "AGENTS.md", "markdown", "shared", "shared", {}, {"AGENT.md"}, true},
    {"claude", "Claude Code", "CLAUDE.md", "markdown", "shared", "shared", {".claude"}, {"CLAUDE.local.md"}},
    {"gemini", "Gemini CLI", "GEMINI.md", "markdown", "shared", "shared", {}, {}},
    {"copilot", "GitHub Copilot (VS Code)", ".github/copilot-instructions.md", "markdown", "shared", "shared", {}, {}},
    {"cursor", "Cursor", ".cursor/rules/brain.mdc", "mdc", "dedicated", "owned", {".cursor/rules", ".cursorrules"}, {}},
    {"windsurf",
     "Windsurf",
     ".windsurf/rules/brain.md",
     "markdown",
     "dedicated",
     "owned",
     {".windsurf/rules", ".windsurf", ".windsurfrules"},
     {}},
    {"cline", "Cline", ".clinerules/brain.md", "markdown", "dedicated", "owned", {".clinerules"}, {}},
    {"continue",
     "Continue",
     ".continue/rules/brain.md",
     "markdown",
     "dedicated",
     "owned",
     {".continue/rules", ".continue"},
     {}},
    {"junie", "JetBrains Junie", ".junie/guidelines.md", "markdown", "shared", "shared", {".junie"}, {}},
    {"zed", "Zed", ".rules", "markdown", "shared", "shared", {".zed"}, {}, std::nullopt, true},
}};

// The match is exact, so "cursor" finds a row and "Cursor" does not. The pointer refers into the
// table and is not the caller's to free.
const SurfaceRow* surface_row_of_tool(std::string_view tool) {
  for (const SurfaceRow& row : SURFACES)
    if (row.tool == tool) return &row;
  return nullptr;
}

}  // namespace morvik::engine
