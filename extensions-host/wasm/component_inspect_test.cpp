/*
 * Runs inspect_component both directly and through the pack check, using built guest components,
 * edited copies of them and generated ones. pack_refusal is the shared path: it wraps the
 * component in a fixed manifest and returns the refusal text or "(accepted)". Comparing that text
 * pins the wording a user sees, as well as the verdict.
 */
#include "extensions-host/wasm/component_inspect.hpp"

#include <gtest/gtest.h>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/wasm/component_bytes_test_support.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"

namespace morvik::wasm::component {
namespace inspect_test {

// Copies byte for byte, so zero bytes inside the binary survive; the bundle's file contents are
// given as strings.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The pack check with this engine's inspector over a program whose component is `component`.
std::string pack_refusal(const std::vector<std::uint8_t>& component) {
  // The entry names the same file as the bundle below, and the manifest stays constant, so a
  // changed verdict comes from the component alone.
  const std::string manifest =
      R"({"id":"morvik.tool","name":"Tool","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
      R"("kind":["program"],"entry":"main.wasm","permissions":{},"contributes":{}})";
  auto pack = extensions::check_bundle_files(manifest, {{"main.wasm", text(component)}},
                                             extensions::built_in_host_profile(), inspect_component);
  return pack ? "(accepted)" : pack.error();
}

TEST(ComponentInspect, ThePackCheckJudgesARealComponent) {
  const auto greeter = extensions::testing::guest_components({extensions::testing::Guest{}}).at(0);
  auto facts = inspect_component(greeter);
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_FALSE(facts->core_module);
  EXPECT_EQ(pack_refusal(greeter), "(accepted)");

  // Both replacement names have twenty characters, like the one they replace, so no length
  // recorded in the binary has to change.
  EXPECT_EQ(pack_refusal(testing::with_name_replaced(greeter, "morvik:extension/log", "wasi:cli/environment")),
            "Tool's program main.wasm was refused: it imports what this host does not give a program: "
            "wasi:cli/environment.");
  EXPECT_EQ(pack_refusal(testing::with_name_replaced(greeter, "morvik:extension/log", "morvik:extensionXlog")),
            "Tool's program main.wasm was refused: it imports what this host does not give a program: "
            "morvik:extensionXlog.");
  EXPECT_EQ(pack_refusal(testing::wat("(module (func (export \"f\")))")),
            "Tool's program main.wasm was refused: it is a core WebAssembly module, not a component; make it one "
            "against the extension interface.");
  // Only the start of the sentence is compared, since the text inside the parentheses is the
  // reader's own.
  const std::string truncated = pack_refusal(std::vector<std::uint8_t>(greeter.begin(), greeter.end() - 10));
  EXPECT_TRUE(truncated.starts_with(
      "Tool's program main.wasm was refused: it is not a WebAssembly component this host can run ("))
      << truncated;
  const auto bad_core = testing::wat("(module (func (export \"f\")))");
  auto broken = bad_core;
  // Flipping the last byte leaves the preamble intact, so the refusal comes from validate_module
  // and not from Component::compile.
  broken.back() ^= 0xFF;
  EXPECT_FALSE(inspect_component(broken)) << "a core module that does not validate is no program at all";
}

// A component is read only up to a size every real one stays far below: the reader refuses more
// imports or parts before it builds them (50,000 imports once cost the window 131 MB).
TEST(ComponentInspect, AComponentOfTooManyImportsOrPartsIsRefusedInWords) {
  struct Case {
    std::uint32_t imports;
    std::uint32_t types;
    std::string refusal;
  };
  const std::string not_run =
      "Tool's program main.wasm was refused: it is not a WebAssembly component this host can run (";
  // Each limit is tried on both sides: 1000 imports pass and 1001 fail, 20,000 types pass and
  // 20,001 fail. The row of 50,000 gives the same sentence as 1001.
  const Case cases[] = {
      {1000, 1, "(accepted)"},
      {1001, 1, not_run + "a component imports more than 1000 items)."},
      {50'000, 1, not_run + "a component imports more than 1000 items)."},
      {0, 20'000, "(accepted)"},
      {0, 20'001, not_run + "a component has more than 20000 parts)."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pack_refusal(testing::with_many_parts(c.imports, c.types)), c.refusal) << c.imports << " " << c.types;
}

}  // namespace inspect_test
}  // namespace morvik::wasm::component
