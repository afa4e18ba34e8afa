#include "ide/command/command.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(CommandArgs, RefusesMissingAndMistypedKeysInTheInterfacesWords) {
  const auto args = CommandArgs::parse("keys_set", R"({"binding":"ctrl+k","count":5,"big":18446744073709551615,)"
                                                   R"("neg":-2,"flag":true,"none":null,"list":[1],"map":{},"f":1.5})");
  ASSERT_TRUE(args);
  const auto& a = *args;
  EXPECT_EQ(a.text("binding").value(), "ctrl+k");
  EXPECT_EQ(a.integer("count").value(), 5);
  EXPECT_EQ(a.unsigned_integer("big").value(), 18446744073709551615ull);
  EXPECT_EQ(a.flag("flag").value(), true);
  EXPECT_EQ(a.optional_text("none").value(), std::nullopt);
  EXPECT_EQ(a.optional_text("absent").value(), std::nullopt);

  auto error_of = [](auto r) -> std::expected<std::string, std::string> {
    if (r) return "no error";
    return std::unexpected(r.error());
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {error_of(a.text("missing")).error(),
       "invalid args `missing` for command `keys_set`: command keys_set missing required key missing"},
      {error_of(a.text("count")).error(),
       "invalid args `count` for command `keys_set`: invalid type: integer `5`, expected a string"},
      {error_of(a.text("none")).error(),
       "invalid args `none` for command `keys_set`: invalid type: null, expected a string"},
      {error_of(a.flag("binding")).error(),
       "invalid args `binding` for command `keys_set`: invalid type: string \"ctrl+k\", expected a boolean"},
      {error_of(a.integer("list")).error(),
       "invalid args `list` for command `keys_set`: invalid type: sequence, expected i64"},
      {error_of(a.text("map")).error(),
       "invalid args `map` for command `keys_set`: invalid type: map, expected a string"},
      {error_of(a.integer("f")).error(),
       "invalid args `f` for command `keys_set`: invalid type: floating point `1.5`, expected i64"},
      {error_of(a.unsigned_integer("neg")).error(),
       "invalid args `neg` for command `keys_set`: invalid value: integer `-2`, expected u64"},
      {error_of(a.integer("big")).error(),
       "invalid args `big` for command `keys_set`: invalid value: integer `18446744073709551615`, expected i64"},
      {error_of(a.channel_id("binding")).error(),
       "invalid args `binding` for command `keys_set`: invalid value: string \"ctrl+k\", expected a channel"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(CommandArgs, AKeyGivenTwiceCountsOnceWithItsLastValue) {
  const auto args = CommandArgs::parse("keys_set", R"({"binding":"a","binding":"b"})");
  ASSERT_TRUE(args);
  EXPECT_EQ(args->text("binding").value(), "b");
  EXPECT_EQ(args->raw().size(), 1u);
}

TEST(CommandArgs, ArgumentTextThatIsNotAnObjectIsRefused) {
  EXPECT_EQ(CommandArgs::parse("keys_get", "[1]").error(),
            "invalid args `args` for command `keys_get`: invalid type: sequence, expected a map");
  EXPECT_TRUE(CommandArgs::parse("keys_get", "{").error().starts_with("invalid args `args` for command `keys_get`: "));
  EXPECT_EQ(CommandArgs::parse("keys_get", R"({"onEvent":"__CHANNEL__:42"})")->channel_id().value(), 42u);
}

}  // namespace
}  // namespace morvik::ide
