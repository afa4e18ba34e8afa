// The import scan on module texts in a scratch repository: which module it reports missing in each
// class, what it never takes for an import, and the files it cannot read.

#include "engine/core/setup/import_scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

using namespace std::string_literals;

TEST(ImportScan, EachFormOfImportIsFollowedAndNothingElseIs) {
  TempDir dir;
  struct Case {
    std::string name, text;
    std::optional<std::string> static_missing, dynamic_missing;  // relative to tools/brain
  };
  const std::vector<Case> cases = {
      {"named import", "import { a } from './gone.mjs';\n", "gone.mjs", std::nullopt},
      {"re-export", "export * from \"./gone.mjs\"\n", "gone.mjs", std::nullopt},
      {"bare import", "import'./gone.mjs'\n", "gone.mjs", std::nullopt},
      {"dynamic import", "const m = await import ( './gone.mjs' );\n", std::nullopt, "gone.mjs"},
      {"both classes, first of each", "import './gone.mjs';\nimport './gone2.mjs';\nimport('./d.mjs');\n", "gone.mjs",
       "d.mjs"},
      {"comments", "/* import './gone.mjs'; */\n  // import './gone.mjs';\n * import('./gone.mjs')\n", std::nullopt,
       std::nullopt},
      {"an unclosed comment is code", "/* note\nimport './gone.mjs';\n", "gone.mjs", std::nullopt},
      {"a URL after code stays", "const u = 'https://x'; import './gone.mjs';\n", "gone.mjs", std::nullopt},
      {"built-ins and packages", "import fs from 'node:fs';\nimport x from 'left-pad';\n", std::nullopt, std::nullopt},
      {"a built specifier", "import('./' + name + '.mjs');\n", std::nullopt, std::nullopt},
      {"not the keyword", "const imports = './gone.mjs';\nreimport('./gone.mjs');\nimports './gone.mjs'\n",
       std::nullopt, std::nullopt},
      {"present modules", "import './present.mjs';\nimport data from './data.json';\n", std::nullopt, std::nullopt},
      {"outside the repository", "import '../../../../x/gone.mjs';\n", std::nullopt, std::nullopt},
      {"through the folder above", "import '../brain/gone.mjs';\n", "gone.mjs", std::nullopt},
      // The system would read the name only up to the NUL, present.mjs, which is not the module named.
      {"a NUL in a specifier", "import './present.mjs\0.mjs';\nimport('./present.mjs\0');\n"s, "present.mjs\0.mjs"s,
       "present.mjs\0"s},
      {"invalid UTF-8", "\xff\xfe import './gone.mjs';\n", "gone.mjs", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path repo = dir / ("r" + std::to_string(n++));
    const fs::path brain = repo / "tools" / "brain";
    write_file(brain / "present.mjs", "export const p = 1;\n");
    write_file(brain / "data.json", "{}\n");
    write_file(brain / "entry.mjs", c.text);
    const ImportScan scan = unresolved_imports((brain / "entry.mjs").native(), repo.native());
    const auto in_brain = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
      if (!name) return std::nullopt;
      return (brain / "").native() + *name;
    };
    EXPECT_EQ(scan.static_missing, in_brain(c.static_missing));
    EXPECT_EQ(scan.dynamic_missing, in_brain(c.dynamic_missing));
  }
}

TEST(ImportScan, ModulesAreFollowedWithinTheBudgetAndWhatCannotBeReadIsMissing) {
  TempDir dir;
  const fs::path repo = dir.path();
  const fs::path brain = repo / "tools" / "brain";
  const auto at = [&](std::string_view name) { return (brain / std::string(name)).native(); };

  // Two modules importing each other end, and a module they both reach is reported once.
  write_file(brain / "a.mjs", "import './b.mjs';\nimport './gone.mjs';\n");
  write_file(brain / "b.mjs", "import './a.mjs';\nimport('./later.mjs');\n");
  const ImportScan cycle = unresolved_imports(at("a.mjs"), repo.native());
  EXPECT_EQ(cycle.static_missing, at("gone.mjs"));
  EXPECT_EQ(cycle.dynamic_missing, at("later.mjs"));

  // The budget counts the files taken from the queue: the third module is not read with two.
  write_file(brain / "c1.mjs", "import './c2.mjs';\n");
  write_file(brain / "c2.mjs", "import './c3.mjs';\n");
  write_file(brain / "c3.mjs", "import './gone.mjs';\n");
  EXPECT_FALSE(unresolved_imports(at("c1.mjs"), repo.native(), 2).static_missing);
  EXPECT_EQ(unresolved_imports(at("c1.mjs"), repo.native(), 3).static_missing, at("gone.mjs"));

  // A folder named like a module, a pipe, and a module too large to read are files that could not
  // be read: never a wait.
  fs::create_directories(brain / "folder.mjs");
  EXPECT_EQ(unresolved_imports(at("folder.mjs"), repo.native()).static_missing, at("folder.mjs"));
  ASSERT_EQ(::mkfifo(at("fifo.mjs").c_str(), 0600), 0);
  write_file(brain / "p.mjs", "import './fifo.mjs';\n");
  EXPECT_EQ(unresolved_imports(at("p.mjs"), repo.native()).static_missing, at("fifo.mjs"));
  write_file(brain / "big.mjs", std::string((std::size_t{4} << 20) + 1, ' '));
  write_file(brain / "q.mjs", "import './big.mjs';\n");
  EXPECT_EQ(unresolved_imports(at("q.mjs"), repo.native()).static_missing, at("big.mjs"));

  // One cache serves many scans of one reading, and each scan reports as if alone.
  ImportCache cache;
  EXPECT_EQ(unresolved_imports(at("c1.mjs"), repo.native(), 400, &cache).static_missing, at("gone.mjs"));
  EXPECT_FALSE(unresolved_imports(at("c1.mjs"), repo.native(), 2, &cache).static_missing);
  EXPECT_EQ(unresolved_imports(at("b.mjs"), repo.native(), 400, &cache).dynamic_missing, at("later.mjs"));
}

}  // namespace
}  // namespace morvik::engine
