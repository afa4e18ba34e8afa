/*
 * Checks how command arguments are read and refused, and how long work answers. One is a record
 * with a single field whose type and key are template parameters, and read_one registers a command
 * that echoes that field, so one line of test covers both the reading and the writing of a value.
 * The last test uses a real runtime to see which thread the work ran on and what a throw answers.
 */
#include "ide/command/command.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "common/runtime/runtime.hpp"
#include "ide/command/registry.hpp"

namespace morvik::ide {
namespace {

// Arguments of one field of type T under the key `Key`; an optional one may be absent.
template <class T, const char* Key>
struct One {
  T value{};
};
// Found by argument-dependent lookup from the adapter. Each pair of type and key gets its own
// codec, built on first use; only an optional type makes the key optional, so a missing key is
// refused for the others.
template <class T, const char* Key>
const json::Record<One<T, Key>>& json_codec(json::Tag<One<T, Key>>) {
  static const auto codec = json::record<One<T, Key>>("One").field(
      Key, &One<T, Key>::value, json::detail::is_optional<T> ? json::optional : json::FieldOptions{});
  return codec;
}

// The keys are named arrays because a string literal cannot be a template argument.
constexpr char k_binding[] = "binding";
constexpr char k_count[] = "count";
constexpr char k_big[] = "big";
constexpr char k_neg[] = "neg";
constexpr char k_flag[] = "flag";
constexpr char k_none[] = "none";
constexpr char k_absent[] = "absent";
constexpr char k_missing[] = "missing";
constexpr char k_list[] = "list";
constexpr char k_map[] = "map";
constexpr char k_f[] = "f";
constexpr char k_on_event[] = "onEvent";

// `keys_set` reading one field of `args_json` and answering what it read.
template <class T, const char* Key>
std::expected<std::string, std::string> read_one(std::string_view args_json) {
  CommandList commands;
  commands.add("keys_set",
               [](const One<T, Key>& a, CommandContext&) -> std::expected<T, std::string> { return a.value; });
  // Null states and emitter are allowed, and without a runtime the command answers before call
  // returns.
  return commands.call("keys_set", args_json, CommandContext("main", nullptr, nullptr, nullptr));
}

TEST(CommandArgs, RefusesMissingAndMistypedKeysInTheInterfacesWords) {
  // One object serves every case. The value of big is the largest a uint64 holds, so it reads as
  // uint64 but is out of range for int64.
  constexpr std::string_view args = R"({"binding":"ctrl+k","count":5,"big":18446744073709551615,)"
                                    R"("neg":-2,"flag":true,"none":null,"list":[1],"map":{},"f":1.5})";
  EXPECT_EQ((read_one<std::string, k_binding>(args)), "\"ctrl+k\"");
  EXPECT_EQ((read_one<std::int64_t, k_count>(args)), "5");
  EXPECT_EQ((read_one<std::uint64_t, k_big>(args)), "18446744073709551615");
  EXPECT_EQ((read_one<bool, k_flag>(args)), "true");
  // A null and an absent key both read as an empty optional, which is written back as null.
  EXPECT_EQ((read_one<std::optional<std::string>, k_none>(args)), "null");
  EXPECT_EQ((read_one<std::optional<std::string>, k_absent>(args)), "null");

  // A wrong kind of value is an "invalid type"; a right kind that does not fit is an "invalid
  // value". So 1.5 for an int64 is the first, and -2 for a uint64 the second.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {read_one<std::string, k_missing>(args).error(),
       "invalid args `missing` for command `keys_set`: command keys_set missing required key missing"},
      {read_one<std::string, k_count>(args).error(),
       "invalid args `count` for command `keys_set`: invalid type: integer `5`, expected a string"},
      {read_one<std::string, k_none>(args).error(),
       "invalid args `none` for command `keys_set`: invalid type: null, expected a string"},
      {read_one<bool, k_binding>(args).error(),
       "invalid args `binding` for command `keys_set`: invalid type: string \"ctrl+k\", expected a boolean"},
      {read_one<std::int64_t, k_list>(args).error(),
       "invalid args `list` for command `keys_set`: invalid type: sequence, expected i64"},
      {read_one<std::string, k_map>(args).error(),
       "invalid args `map` for command `keys_set`: invalid type: map, expected a string"},
      {read_one<std::int64_t, k_f>(args).error(),
       "invalid args `f` for command `keys_set`: invalid type: floating point `1.5`, expected i64"},
      {read_one<std::uint64_t, k_neg>(args).error(),
       "invalid args `neg` for command `keys_set`: invalid value: integer `-2`, expected u64"},
      {read_one<std::int64_t, k_big>(args).error(),
       "invalid args `big` for command `keys_set`: invalid value: integer `18446744073709551615`, expected i64"},
      {read_one<ChannelRef, k_binding>(args).error(),
       "invalid args `binding` for command `keys_set`: invalid value: string \"ctrl+k\", expected a channel"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(CommandArgs, AKeyGivenTwiceCountsOnceWithItsLastValue) {
  EXPECT_EQ((read_one<std::string, k_binding>(R"({"binding":"a","binding":"b"})")), "\"b\"");
}

TEST(CommandArgs, ArgumentTextThatIsNotAnObjectIsRefused) {
  EXPECT_EQ(CommandArgs::parse("keys_get", "[1]").error(),
            "invalid args `args` for command `keys_get`: invalid type: sequence, expected a map");
  // Only the start is compared, since the rest is the JSON parser's own reason.
  EXPECT_TRUE(CommandArgs::parse("keys_get", "{").error().starts_with("invalid args `args` for command `keys_get`: "));
  EXPECT_EQ((read_one<ChannelRef, k_on_event>(R"({"onEvent":"__CHANNEL__:42"})")), "\"__CHANNEL__:42\"");
}

// Long work leaves the calling thread for the blocking pool once its arguments are read, and a
// throw there still answers, in the words of the command's verb.
TEST(CommandRegistry, BlockingWorkRunsOnTheBlockingPoolAndAThrowAnswersWithItsVerb) {
  std::vector<std::string> panics;
  // The hook refers to the local panics, so it has to be cleared before this test ends.
  runtime::set_task_panic_hook([&](std::string_view what) { panics.emplace_back(what); });
  runtime::Runtime runtime({.task_threads = 1, .blocking_threads = 1, .name = "test"});
  CommandList commands;
  std::thread::id ran_on;
  commands.add("repository_add_from",
               [&](const One<std::string, k_binding>&, CommandContext&) -> std::expected<int, std::string> {
                 ran_on = std::this_thread::get_id();
                 throw std::runtime_error("the disk went away");
               },
               {.work = Work::blocking, .stopped = "adding"});
  // Goes through find, not CommandList::call, because the answer comes from another thread: the
  // future waits for it. That wait also makes ran_on ready to read, as it is written before the
  // answer.
  const auto call = [&](std::string_view args) {
    std::promise<std::pair<bool, std::string>> answered;
    Responder responder("repository_add_from", [&](bool ok, std::string text) { answered.set_value({ok, text}); });
    (*commands.find("repository_add_from"))(*CommandArgs::parse("repository_add_from", args),
                                            CommandContext("main", nullptr, nullptr, &runtime), responder);
    return answered.get_future().get();
  };

  EXPECT_EQ(call("{}"), std::pair(false, std::string("invalid args `binding` for command `repository_add_from`: "
                                                     "command repository_add_from missing required key binding")));
  // Still the id of no thread, which shows that the refused call never reached the function.
  EXPECT_EQ(ran_on, std::thread::id());
  // The verb "adding" replaces "the command repository_add_from" in the sentence.
  EXPECT_EQ(call(R"({"binding":"x"})"),
            std::pair(false, std::string("adding stopped unexpectedly: the disk went away")));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_NE(ran_on, std::thread::id());
  runtime.stop();
  runtime::set_task_panic_hook({});
  // Exactly one entry: the throw was reported, while refused arguments are no panic.
  EXPECT_EQ(panics, std::vector<std::string>{"the disk went away"});
}

}  // namespace
}  // namespace morvik::ide
