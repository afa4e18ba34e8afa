#include "ide/app/command_table.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(CommandTable, HoldsExactlyTheGoldenNamesWithTheirRunModes) {
  std::istringstream golden(testing::read_file(testing::source_dir() / "ide/app/testdata/commands.golden"));
  std::vector<std::string> expected, actual;
  for (std::string line; std::getline(golden, line);)
    if (!line.empty()) expected.push_back(line);
  for (const auto& c : command_names())
    actual.push_back(std::string(c.name) + (c.mode == RunMode::at_once ? " at_once" : " task"));
  std::ranges::sort(actual);
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(expected.size(), 293u);
}

TEST(CommandTable, FindsNamesByteForByteOnly) {
  CommandTable table;
  for (const auto& c : command_names()) {
    const auto* slot = table.find(c.name);
    ASSERT_NE(slot, nullptr) << c.name;
    EXPECT_EQ(slot->name, c.name);
    EXPECT_EQ(slot->mode, c.mode);
    EXPECT_FALSE(slot->built());
  }
  for (std::string_view miss : {"Keys_get", "keys_get ", " keys_get", "", "keys_ge", "keys_gets", "nope",
                                "plugin:window|close", "store_restart_extensionsX", "store_restart_extensions_xyz"})
    EXPECT_EQ(table.find(miss), nullptr) << miss;
}

TEST(CommandTable, FillingASlotOutsideTheTableIsABug) {
  CommandTable table;
  const auto one = [](CommandContext&) -> std::expected<int, std::string> { return 1; };
  EXPECT_THROW(table.add("not_a_command", one), std::logic_error);
  table.add("keys_get", one);
  EXPECT_TRUE(table.find("keys_get")->built());
}

}  // namespace
}  // namespace morvik::ide
