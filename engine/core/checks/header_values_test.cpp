#include "engine/core/checks/header_values.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

using Strings = std::vector<std::string>;

TEST(HeaderValues, LayerDeclarationsAreClassifiedIntoTheirStates) {
  struct Case {
    Strings values;
    HeaderState state;
    std::optional<std::string> name;
    Strings unrecognised;
  };
  const std::vector<Case> cases = {
      {{}, HeaderState::missing, std::nullopt, {}},
      {{"L2"}, HeaderState::valid, "L2", {}},
      {{"L2", "l2"}, HeaderState::duplicate_identical, "L2", {}},
      {{"L2 \u2014 the specification"}, HeaderState::valid, "L2", {}},
      {{"projection"}, HeaderState::valid, "Projection", {}},
      {{"L2", "L3"}, HeaderState::conflicting, std::nullopt, {}},
      {{"L2", "Rung 9"}, HeaderState::conflicting, std::nullopt, {"Rung 9"}},
      {{"Rung 9"}, HeaderState::unknown, std::nullopt, {"Rung 9"}},
      {{"\u2014"}, HeaderState::malformed, std::nullopt, {"\u2014"}},
      {{"42"}, HeaderState::malformed, std::nullopt, {"42"}},
      {{"2"}, HeaderState::malformed, std::nullopt, {"2"}},
      {{"Layer 2"}, HeaderState::unknown, std::nullopt, {"Layer 2"}},
      {{"foo", " FOO "}, HeaderState::unknown, std::nullopt, {"foo", " FOO "}},
      {{"Rung 9", "Rung 9"}, HeaderState::unknown, std::nullopt, {"Rung 9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    const HeaderReading r = classify_header_values(c.values, layer_recogniser());
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.unrecognised, c.unrecognised);
  }
}

TEST(HeaderValues, TheLadderAndTheReaderRules) {
  for (const auto& [text, layer] :
       std::vector<std::pair<std::string, std::optional<std::string>>>{{"l2", "L2"},
                                                                       {" PROJECTION\u3000", "Projection"},
                                                                       {"L5", std::nullopt},
                                                                       {"L 2", std::nullopt},
                                                                       {"L2 draft", std::nullopt},
                                                                       {"\u0085L1", std::nullopt}})
    EXPECT_EQ(parse_layer(text), layer) << text;
  EXPECT_EQ(plain_header_value("**L2**"), "L2");
  EXPECT_EQ(plain_header_value("* Ratified *"), "Ratified");
  EXPECT_EQ(plain_header_value("L2 <!-- was L3 -->"), "L2");
  EXPECT_EQ(normalise_label(" Verified\t \tAt "), "VERIFIED AT");
  EXPECT_EQ(normalise_label(" \t "), "");
  EXPECT_EQ(normalise_label("cited-as"), "CITED-AS");
}

}  // namespace
}  // namespace morvik::engine
