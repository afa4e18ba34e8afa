/*
 * Checks two parts of dispatch that need no repository on disk: the arguments given to init and
 * the engine block of a native answer.
 */
#include "engine/core/front/dispatch.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

TEST(Dispatch, InitGetsTheRepositoryAsItsTargetOnlyWhenNoArgumentNamesOne) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> passed;
  };
  // The last three cases cover targets that are easy to mistake for options or for nothing: "-",
  // "--" and the empty argument.
  for (const auto& c : std::vector<Case>{
           {{}, {"/repo"}},
           {{"--force", "--x=1"}, {"--force", "--x=1", "/repo"}},
           {{"--force", "target"}, {"--force", "target"}},
           {{"-"}, {"-"}},
           {{"--"}, {"--"}},
           {{""}, {""}},
       }) {
    EXPECT_EQ(init_arguments(c.given, "/repo"), c.passed);
  }
}

TEST(Dispatch, EveryNativeAnswerNamesTheNativeEngineAndTheBuildsRuleSet) {
  const EngineInfo info = native_engine_info("sha256:ab");
  EXPECT_EQ(info.served, ServedEngine::Native);
  EXPECT_EQ(info.location, EngineLocation::Native);
  EXPECT_EQ(info.declared_version, "0.3.0");
  EXPECT_EQ(info.bridge.content_identity, "sha256:ab");
  // Seven characters for "sha256:" and 64 for the hex digest.
  EXPECT_EQ(info.rule_set->size(), 7u + 64u);
  EXPECT_FALSE(info.engine_dir.has_value());
}

}  // namespace
}  // namespace morvik::engine
