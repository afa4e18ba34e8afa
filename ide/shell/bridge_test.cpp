/*
 * Checks the invoke key, the splitting of calls, the form of answers and the parsing of channel
 * references, using plain strings and no window.
 */
#include "ide/shell/bridge.hpp"

#include <gtest/gtest.h>

#include <set>

namespace morvik::ide::shell {
namespace {

TEST(InvokeKey, TwentyCharactersThatNeedNoEscapingAndDifferEachTime) {
  // A set drops duplicates, so its final size shows whether two keys were the same.
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    const auto key = make_invoke_key();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_of("\"'\\\n`"), std::string::npos) << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 50u);
  const auto key = make_invoke_key();
  EXPECT_TRUE(invoke_key_matches(key, key));
  EXPECT_FALSE(invoke_key_matches(key, key.substr(1)));
  EXPECT_FALSE(invoke_key_matches(key, std::string(20, 'x')));
}

TEST(Wire, CallsAndAnswers) {
  // The "\\n" inside the binding is a JSON escape of two characters, not a newline, so it does not
  // take part in the split.
  auto call = parse_wire_call("KEY\nkeys_set\n{\"binding\":\"a\\nb\"}");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->key, "KEY");
  EXPECT_EQ(call->name, "keys_set");
  EXPECT_EQ(call->args_json, "{\"binding\":\"a\\nb\"}");
  EXPECT_FALSE(parse_wire_call("KEY only"));
  // One newline is not enough: a call without arguments text is refused.
  EXPECT_FALSE(parse_wire_call("KEY\nname-without-args"));
  EXPECT_EQ(wire_answer(true, "[1]"), "1[1]");
  EXPECT_EQ(wire_answer(false, "Command nope not found"), "0Command nope not found");
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:12"), 12u);
  EXPECT_FALSE(parse_channel_ref("__CHANNEL__:"));
  EXPECT_FALSE(parse_channel_ref("__CHANNEL__:1x"));
}

}  // namespace
}  // namespace morvik::ide::shell
