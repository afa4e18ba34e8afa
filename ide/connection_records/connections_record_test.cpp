/*
 * Pins down which texts read as a connections record and the exact text a record is written as,
 * then how a project's file is named. Most inputs come from one valid connection with extra keys
 * appended, so each case shows only what differs. The expected output is compared character by
 * character, so a change of key order, indent or default shows up here.
 */
#include "ide/connection_records/connections_record.hpp"

#include <gtest/gtest.h>

#include "ide/connection_records/connections_files.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Holds just the required keys and leaves its object open, so that a tail can add more before
// with() closes it.
constexpr std::string_view k_connection =
    R"({"connector": "docs", "config": {"serverName": "morvik-docs", "mcpServer": {"type": "http", "url": "https://d.example"}},)"
    R"( "signInKind": "oauth", "addedBy": "Ana", "addedAt": 5)";

// A tail must be empty or start with a comma: `, "via": 3` lands after "addedAt": 5, and "}]}"
// then closes the connection, the list and the record.
std::string with(std::string_view connection_tail) {
  return R"({"project": "Shop", "connections": [)" + std::string(k_connection) + std::string(connection_tail) + "}]}";
}

TEST(ConnectionsRecord, ReadsWithTheDefaultsAndWritesTheFixedForm) {
  auto bare = deserialize_connections(R"({"project": "Shop"})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(serialize_connections(*bare), "{\n  \"project\": \"Shop\",\n  \"connections\": []\n}\n");

  auto read =
      deserialize_connections(with(R"(, "extra": 1, "here": {"claudeCode": null, "note": null, "refused": false})"));
  ASSERT_TRUE(read) << read.error();
  const Connection& c = read->connections.at(0);
  EXPECT_TRUE(c.config.unlisted_is_live);
  EXPECT_EQ(c.sign_in.state, SignInState::unknown);
  // "extra" is gone, the defaulted lists, flag and sign-in are spelled out, and the nulls in
  // "here" stay, since those fields are not omitted when empty.
  EXPECT_EQ(serialize_connections(*read),
            R"({
  "project": "Shop",
  "connections": [
    {
      "connector": "docs",
      "config": {
        "serverName": "morvik-docs",
        "mcpServer": {
          "type": "http",
          "url": "https://d.example"
        },
        "read": [],
        "draft": [],
        "live": [],
        "unlistedIsLive": true
      },
      "signInKind": "oauth",
      "helpers": [],
      "signIn": {
        "state": "unknown"
      },
      "addedBy": "Ana",
      "addedAt": 5,
      "here": {
        "claudeCode": null,
        "note": null,
        "refused": false
      }
    }
  ]
}
)");

  auto no_setting = deserialize_connections(R"({"project": "Shop", "noConnectors": null, "mentioned": []})");
  ASSERT_TRUE(no_setting);
  EXPECT_FALSE(no_setting->no_connectors);
  // The second "config" would be valid by itself, so the repeated key is what makes the text fail.
  auto flag = deserialize_connections(with(
      R"(, "config": {"serverName": "morvik-docs", "mcpServer": {"type": "http", "url": "u"}, "unlistedIsLive": false})"));
  EXPECT_FALSE(flag) << "config given twice";
}

TEST(ConnectionsRecord, AnyFaultMakesTheWholeTextUnreadable) {
  // The plain literals are wrapped in std::string because the elements of a braced list in a
  // range-for must share one type.
  for (const std::string& text : {
           with(R"(, "signInKind": "OAuth")"),
           with(R"(, "helpers": [{"role": "person"}])"),
           with(R"(, "here": {"claudeCode": "1.0"})"),
           with(R"(, "revoked": {"at": 3})"),
           with(R"(, "addedAt": 1.5)"),
           with(R"(, "via": 3)"),
           std::string(R"({"project": "Shop", "mentioned": [{"what": "x", "at": 1}]})"),
           std::string(R"({"project": "Shop", "project": "Lab"})"),
           std::string(R"({"project": null})"),
           std::string(R"({"project": "Shop"} x)"),
           std::string("\xef\xbb\xbf{\"project\": \"Shop\"}"),
           std::string(""),
       }) {
    EXPECT_FALSE(deserialize_connections(text)) << text;
  }
  // The counterpart to the faults above: null is accepted for these two keys, and the shared
  // connection text itself reads.
  auto fine = deserialize_connections(with(R"(, "via": null, "revoked": null)"));
  EXPECT_TRUE(fine) << fine.error();
}

// Except for "abc" only the start of the name is compared, leaving the hash out. Names with no
// letter or digit fall back to "project", and a run of other characters becomes a single "-", as
// with the two spaces in "Crème  Brûlée".
TEST(ConnectionsFiles, AProjectsFileIsNamedBySlugAndHash) {
  struct Case {
    std::string_view name;
    std::string file;
  };
  for (const auto& c : std::vector<Case>{{"abc", "abc-0541574b.json"},
                                         {"  ", "project-"},
                                         {"!?", "project-"},
                                         {"Crème  Brûlée", "cr-me-br-l-e-"},
                                         {"Shop", "shop-"}}) {
    EXPECT_TRUE(connections_file_name(c.name).starts_with(c.file)) << c.name << " → " << connections_file_name(c.name);
  }
  EXPECT_NE(connections_file_name("Shop"), connections_file_name("shop"));
  EXPECT_EQ(connections_file_name("Shop").size(), std::string("shop-01234567.json").size());
}

}  // namespace
}  // namespace morvik::ide
