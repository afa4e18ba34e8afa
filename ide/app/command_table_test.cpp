#include "ide/app/command_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(CommandTable, HoldsExactlyTheGoldenNamesAndEveryOneHasAHandlerRunningWhereTheGoldenSays) {
  std::istringstream golden(testing::read_file(testing::source_dir() / "ide/app/testdata/commands.golden"));
  std::vector<std::string> expected, actual;
  std::map<std::string, std::string, std::less<>> modes;
  for (std::string line; std::getline(golden, line);) {
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    expected.push_back(line.substr(0, space));
    modes[line.substr(0, space)] = line.substr(space + 1);
  }
  for (const std::string_view name : command_names()) actual.emplace_back(name);
  std::ranges::sort(actual);
  EXPECT_EQ(actual, expected);

  // The run mode is the feature's own declaration, made where it registers the command.
  CommandTable table;
  register_all_commands(table);
  for (const std::string_view name : command_names()) {
    const auto* slot = table.find(name);
    // A name the interface may call and nothing answers is a door left painted on the wall.
    EXPECT_TRUE(slot->built()) << name << " has no handler";
    if (!slot->built()) continue;
    EXPECT_EQ(slot->work == Work::at_once ? "at_once" : "task", modes.find(name)->second) << name;
  }
}

TEST(CommandTable, FindsNamesByteForByteOnly) {
  CommandTable table;
  for (const std::string_view name : command_names()) {
    const auto* slot = table.find(name);
    ASSERT_NE(slot, nullptr) << name;
    EXPECT_EQ(slot->name, name);
    EXPECT_FALSE(slot->built());
  }
  for (std::string_view miss : {"Keys_get", "keys_get ", " keys_get", "", "keys_ge", "keys_gets", "nope",
                                "plugin:window|close", "store_restart_extensionsX", "store_restart_extensions_xyz"})
    EXPECT_EQ(table.find(miss), nullptr) << miss;
}

TEST(CommandTable, FillingASlotOutsideTheTableIsABug) {
  CommandTable table;
  const auto one = [](CommandContext&) -> std::expected<int, std::string> { return 1; };
  // A feature's `add` of such a name does not compile; a name made at run time is refused.
  EXPECT_THROW(table.set(std::string("not_a_command"), {}, Work::task), std::logic_error);
  table.add("keys_get", one, {.work = Work::at_once});
  EXPECT_TRUE(table.find("keys_get")->built());
  EXPECT_EQ(table.find("keys_get")->work, Work::at_once);
}

}  // namespace
}  // namespace morvik::ide
