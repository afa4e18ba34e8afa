/*
 * Builds small packs in a temporary folder or in a map, runs them through the pack check and
 * compares the outcome with the exact sentence expected. Most cases pass through refusal, which
 * turns success and failure into one string, so a table can hold accepted and refused inputs side
 * by side. The check stops at its first failure, so a case reaches its own point only if what is
 * checked earlier passes. Rewording a message in the check means changing it here as well.
 */
#include "extensions-model/validation/pack_check.hpp"

#include <gtest/gtest.h>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace pack_check_test {

using morvik::testing::TempDir;
using morvik::testing::write_file;

// A pack's manifest; `contributes`, `permissions` and the extra top-level members go in as given.
std::string manifest(std::string_view contributes = "{}", std::string_view extra = "",
                     std::string_view kind = R"(["pack"])", std::string_view permissions = "{}") {
  // The pieces are pasted in unescaped, so each must be valid JSON where it lands. `extra` follows
  // the contributes object and must bring its own leading comma: `,"entry":"main.wasm"` ends the
  // text as `"contributes":{},"entry":"main.wasm"}`.
  return R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":)" +
         std::string(kind) + R"(,"permissions":)" + std::string(permissions) + R"(,"contributes":)" +
         std::string(contributes) + std::string(extra) + "}";
}

std::string program_manifest() { return manifest("{}", R"(,"entry":"main.wasm")", R"(["program"])"); }

// Expected sentences also depend on the built-in host profile, since it is the one each pack here
// is judged against.
std::string refusal(const PackSource& source, const ComponentInspector& inspect = {}) {
  auto pack = component_check(source, built_in_host_profile(), inspect);
  return pack ? "(accepted)" : pack.error();
}

TEST(PackCheck, FolderMembersAndTheirLimits) {
  TempDir dir;
  EXPECT_EQ(refusal(dir.path()), "The pack has no manifest.json.");
  // 262145 is 256 * 1024 + 1, one byte over the limit. The sentence shows whole kilobytes, so both
  // numbers read 256. Blanks alone are not JSON either, so this also shows that size is judged
  // before the text is parsed.
  write_file(dir.path() / "manifest.json", std::string(262145, ' '));
  EXPECT_EQ(refusal(dir.path()), "The pack's manifest.json is 256 KB, more than the 256 KB a pack's file may be.");
  // The byte 0xFF occurs nowhere in valid UTF-8, and this refusal has to come ahead of the one for
  // bad JSON.
  write_file(dir.path() / "manifest.json", "\xff");
  EXPECT_EQ(refusal(dir.path()), "The pack's manifest.json is not text (UTF-8).");
  // This manifest stays in place for the next cases, which differ only in what stands at
  // main.wasm.
  write_file(dir.path() / "manifest.json", program_manifest());
  EXPECT_EQ(refusal(dir.path()), "The pack has no main.wasm.");
  write_file(dir.path() / "main.wasm", std::string((32u << 20) + 1, '\0'));
  EXPECT_EQ(refusal(dir.path()), "The pack's main.wasm is 32768 KB, more than the 32768 KB a pack's file may be.");
  // The oversized file has to go first, because a folder cannot be created under a name a file
  // still holds.
  std::filesystem::remove(dir.path() / "main.wasm");
  std::filesystem::create_directory(dir.path() / "main.wasm");
  EXPECT_EQ(refusal(dir.path()), "The pack's main.wasm is a link or a folder; a pack holds only plain files.");

  // Names are judged before the file is looked for: there is no folder `a`, yet a/../../x is
  // refused as outside, since a/.. cancels out and leaves ../x. Only a name that stays inside can
  // be reported as absent.
  for (auto [name, said] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"../x", "The pack's ../x cannot be read: ../x is outside the folder."},
           {"C:/x", "The pack's C:/x cannot be read: C:/x is outside the folder."},
           {"a/../../x", "The pack's a/../../x cannot be read: a/../../x is outside the folder."},
           {"nothing", "The pack has no nothing."}})
    EXPECT_EQ(read_pack_member(dir.path(), name).error(), said) << name;
  write_file(dir.path() / "x", "ex");
  // A leading slash means the pack's folder, not the root of the file system, so this finds the x
  // written just above.
  EXPECT_EQ(read_pack_member(dir.path(), "/x"), "ex");
  TempDir outside;
  write_file(outside.path() / "secret", "s");
  // By its spelling out/secret lies inside the folder; only following the link shows that it does
  // not. Hence "leads outside" here and "is outside" for the names above.
  std::filesystem::create_directory_symlink(outside.path(), dir.path() / "out");
  EXPECT_EQ(read_pack_member(dir.path(), "out/secret").error(),
            "The pack's out/secret cannot be read: out/secret leads outside the folder.");
  EXPECT_EQ(read_pack_member(PackFiles{{"a", "1"}}, "b").error(), "The pack has no b.");
}

TEST(PackCheck, ManifestProblemsAreRenderedOnceWithTheirKinds) {
  // The two problems at kind[1] and kind[2] say the same with the same kind; the version's is other.
  EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest("{}", "", R"(["pack","pack","pack"])")}}),
            "The pack was refused: `kind` names the same kind twice. (duplicate)");
  // Only the start and the end are compared, so the detail between the brackets may vary.
  const std::string text = refusal(PackFiles{{"manifest.json", "{"}});
  EXPECT_TRUE(text.starts_with("The pack was refused: The manifest is not JSON (")) << text;
  EXPECT_TRUE(text.ends_with("). (not-json)")) << text;
  // A pack never has its entry read.
  EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest()}}), "(accepted)");
}

TEST(PackCheck, TheProgramsComponent) {
  // Stands in for the WebAssembly engine: the component's bytes are read as a keyword that picks
  // the answer, so no real binary is needed.
  const ComponentInspector inspect =
      [](std::span<const std::uint8_t> bytes) -> std::expected<ComponentFacts, std::string> {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text == "core") return ComponentFacts{true, {}};
    if (text == "broken") return std::unexpected("section 3 ends early");
    if (text == "imports")
      return ComponentFacts{
          // The prefix counts with its slash: "morvik:extension/" passes with nothing after it,
          // while the bare "morvik:extension" is refused. The sentence below therefore lists the
          // second, fourth and fifth names, in this order.
          false,
          {"morvik:extension/log", "wasi:cli/environment", "morvik:extension/", "wasi:io/streams", "morvik:extension"}};
    // Any other content gets a permitted import, so the oversized component further down can be
    // refused for its size alone.
    return ComponentFacts{false, {"morvik:extension/log"}};
  };
  const auto with = [&](std::string bytes) {
    return refusal(PackFiles{{"manifest.json", program_manifest()}, {"main.wasm", std::move(bytes)}}, inspect);
  };
  EXPECT_EQ(with("good"), "(accepted)");
  EXPECT_EQ(with("core"),
            "Notes's program main.wasm was refused: it is a core WebAssembly module, not a component; make it one "
            "against the extension interface.");
  EXPECT_EQ(with("broken"),
            "Notes's program main.wasm was refused: it is not a WebAssembly component this host can run (section 3 "
            "ends early).");
  EXPECT_EQ(with("imports"),
            "Notes's program main.wasm was refused: it imports what this host does not give a program: "
            "wasi:cli/environment, wasi:io/streams, morvik:extension.");
  // In memory the limit is reported in the program's own sentence; the same size in a folder is
  // already refused when the file is read, with the wording in kilobytes.
  EXPECT_EQ(with(std::string((32u << 20) + 1, 'x')),
            "Notes's program main.wasm was refused: its component is larger than 32 MiB.");
  auto pack = component_check(PackFiles{{"manifest.json", program_manifest()}, {"main.wasm", "good"}},
                              built_in_host_profile(), inspect);
  ASSERT_TRUE(pack);
  // The manifest was in the source but is kept apart from the files, as manifest_text.
  EXPECT_EQ(pack->files, (PackFiles{{"main.wasm", "good"}}));
}

TEST(PackCheck, AssetsPanelsAndTheContentHash) {
  TempDir dir;
  write_file(dir.path() / "manifest.json",
             manifest(R"({"panels":[{"id":"p","title":"P","entry":"page.html","placement":"settings"}]})",
                      R"(,"assets":["media/*","page.html"])", R"(["pack"])",
                      R"({"ui:panel":{"why":"w","placements":["settings"]}})"));
  write_file(dir.path() / "media" / "a.png", "a");
  write_file(dir.path() / "media" / "b" / "c.png", "c");
  write_file(dir.path() / "page.html", "<p>");
  // No pattern or panel names this file, so it is left out without a refusal.
  write_file(dir.path() / "stray.txt", "s");
  TempDir outside;
  write_file(outside.path() / "x.png", "x");
  std::filesystem::create_symlink(outside.path() / "x.png", dir.path() / "media" / "x.png");
  auto pack = component_check(dir.path(), built_in_host_profile());
  ASSERT_TRUE(pack) << pack.error();
  // page.html is both the panel's entry and a listed asset, and appears once.
  EXPECT_EQ(pack->files, (PackFiles{{"media/a.png", "a"}, {"page.html", "<p>"}}));

  // The manifest is hashed first whatever the names of the other files.
  std::string stream = std::string("manifest.json") + '\0';
  // Gives the eight length bytes, lowest first: 3 becomes 03 followed by seven zero bytes.
  const auto length = [](std::size_t n) {
    std::string le;
    for (int i = 0; i < 8; ++i) le.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return le;
  };
  // "a.md" sorts before "manifest.json", so hashing everything in name order would give another
  // result. The zero byte is added as a char because a string literal would end at it. "{x}" is
  // not JSON: the hash takes the text as it is.
  stream += length(3) + "{x}" + "a.md" + '\0' + length(2) + "hi";
  EXPECT_EQ(pack_content_hash("{x}", {{"a.md", "hi"}}), "sha256:" + crypto::sha256_hex(stream));
}

TEST(PackCheck, AtMost512AssetsFromAFolderAndAnyNumberInMemory) {
  TempDir dir;
  const std::string text = manifest("{}", R"(,"assets":["media/*"])");
  write_file(dir.path() / "manifest.json", text);
  PackFiles files{{"manifest.json", text}};
  // Files 0 to 511 fill the limit exactly, and the map is kept equal to the folder so that both
  // sources can be compared.
  for (int i = 0; i < 512; ++i) {
    write_file(dir.path() / "media" / (std::to_string(i) + ".png"), "p");
    files["media/" + std::to_string(i) + ".png"] = "p";
  }
  EXPECT_EQ(refusal(dir.path()), "(accepted)");
  // The 513th file tips the folder over, while the same set in memory still passes.
  write_file(dir.path() / "media" / "512.png", "p");
  files["media/512.png"] = "p";
  EXPECT_EQ(refusal(dir.path()), "The pack's assets are more than 512 files; a pack is smaller than that.");
  EXPECT_EQ(refusal(files), "(accepted)");
}

TEST(PackCheck, ThemesSkillsAndProfiles) {
  const std::string themes =
      R"({"themes":[{"id":"dusk","name":"Dusk","tokens":{"dark":{"--bg":"#1e1e2e"},"light":{"--ink":"red"}}}]})";
  EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest(themes)}}), "(accepted)");
  // The dark half is fine, so the refusal must come from the light one and name it.
  const std::string unknown =
      R"({"themes":[{"id":"dusk","name":"Dusk","tokens":{"dark":{"--bg":"#000"},"light":{"--glow":"red"}}}]})";
  EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest(unknown)}}),
            "The theme Dusk sets --glow for light, which is not one of its host's variables, so no theme can set it "
            "(not-a-frame-token).");
  const std::string unsafe =
      R"({"themes":[{"id":"dusk","name":"Dusk","tokens":{"dark":{"--bg":"RED"},"light":{"--bg":"red:x"}}}]})";
  EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest(unsafe)}}),
            "The theme Dusk sets --bg for light to \"red:x\", and \":\" has no place in a colour, a size or a font "
            "name; a theme sets token values and nothing else (unsafe-value).");

  const std::string skills = R"({"skills":[{"id":"lint","path":"skills/lint/SKILL.md"}]})";
  // The opening fence must be the very first bytes, so a space or a byte order mark ahead of it
  // counts as no frontmatter, and a closing fence is needed. Windows line ends and a blank after
  // the closing fence are tolerated, and the block may be empty.
  for (auto [text, said] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"---\n---\n", "(accepted)"},
           {"---\r\nname: x\r\n--- \r\n", "(accepted)"},
           {"---",
            "The skill skills/lint/SKILL.md has no frontmatter: an agent routes to a skill by the --- fenced "
            "lines at its top."},
           {" ---\n---\n",
            "The skill skills/lint/SKILL.md has no frontmatter: an agent routes to a skill by the --- "
            "fenced lines at its top."},
           {"\xEF\xBB\xBF---\n---\n",
            "The skill skills/lint/SKILL.md has no frontmatter: an agent routes to a skill "
            "by the --- fenced lines at its top."},
           {"---\n\xff\n---\n", "The skill skills/lint/SKILL.md is not text (UTF-8)."}})
    EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest(skills)}, {"skills/lint/SKILL.md", std::string(text)}}),
              said)
        << text;

  const std::string profiles = R"({"profiles":[{"id":"critic","path":"agents/critic.md"}]})";
  const std::string no_frontmatter =
      "The agent profile agents/critic.md has no frontmatter: a profile says what it is in the --- fenced lines at its "
      "top, and the IDE reads it from there.";
  // Unlike a skill, a profile may lack the closing fence but needs at least one `key: value` line.
  // A capability is matched as a whole name or by the part before its colon: "keystore" and
  // "environmental" pass, "keys:write" and "env" do not. Keys are read in either case, values with
  // or without quotes, singly or as a list.
  for (auto [text, said] : std::initializer_list<std::pair<std::string_view, std::string>>{
           {"---\nname: x\n", "(accepted)"},
           {"---\n---\n", no_frontmatter},
           {"---\njust words\n---\n", no_frontmatter},
           {"---\ncapabilities: [keystore, environmental]\n---\n", "(accepted)"},
           {"---\nName: x\nCapabilities: [fs:read, 'keys:write']\n---\n",
            "The agent profile agents/critic.md says it may use \"keys:write\", which can never be granted: the "
            "person's accounts and each vendor's sign-in stay with the vendor; the host never holds a key. Nothing was "
            "installed."},
           {"---\ncapabilities: \"env\"\n",
            "The agent profile agents/critic.md says it may use \"env\", which can "
            "never be granted: environment secrets and credentials are never visible "
            "to an extension. Nothing was installed."}})
    EXPECT_EQ(refusal(PackFiles{{"manifest.json", manifest(profiles)}, {"agents/critic.md", std::string(text)}}), said)
        << text;
}

TEST(PackCheck, ThemeValues) {
  // Function names match in either case, and blanks around a value do no harm.
  for (std::string_view passes :
       {"#1e1e2e", "rgb(30 30 46 / 0.8)", "var(--frame-accent)", "calc(100% - 2px)", "\"Inter\", sans-serif",
        "color-mix(in oklab, red 40%, blue)", "RGB(1 2 3)", "  red  "})
    EXPECT_EQ(check_theme_value(passes), std::nullopt) << passes;
  // The accented letter is two bytes and is quoted whole in the reason. A function's name must
  // touch its bracket, so "rgb (" is treated like a bare one. In "calc(1px))" the first closing
  // bracket brings the depth from 1 to 0, and the second has nothing left to close.
  for (auto [value, reason] : std::initializer_list<std::pair<std::string, std::string>>{
           {"", "a token's value has words, at most 200 characters"},
           {std::string(201, 'a'), "a token's value has words, at most 200 characters"},
           {"red;", "\";\" has no place in a colour, a size or a font name"},
           {"r\xC3\xA9", "\"\xC3\xA9\" has no place in a colour, a size or a font name"},
           {"url(x.png)", "url( is not a function a theme may use"},
           {"(1px)", "a bracket belongs to a function, such as rgb( or var("},
           {"rgb (1 2 3)", "a bracket belongs to a function, such as rgb( or var("},
           {"calc(1px))", "a bracket is closed that was never opened"},
           {"min(1px, 2px", "a bracket is left open"},
           {"'Inter", "a quote is left open"}})
    EXPECT_EQ(check_theme_value(value), reason) << value;
}

}  // namespace pack_check_test
}  // namespace morvik::extensions
