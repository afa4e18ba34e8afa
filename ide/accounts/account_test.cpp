/*
 * Pins the accounts file format in both directions: the exact text written, the loose forms that
 * are still read, and the exact sentence given for a refused text. full_file supplies the account
 * list for the golden file, the round trip and the compact view, while two tables of texts go
 * through deserialize_accounts_file row by row. The last test covers the names shown for accounts
 * and the lookup by id and vendor. Error positions are compared too, so a space added to a refused
 * text can change the column its row expects.
 */
#include "ide/accounts/account.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/json/read.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The comparison is exact, so a change in the writer's spacing or key order needs the file under
// testdata changed with it.
std::string golden(std::string_view name) {
  return testing::read_file(testing::source_dir() / "ide/accounts/testdata" / name);
}

// Fields are given by position: id, vendor, label, folder, who, plan. The three accounts cover no
// optional field, all of them, and the folder alone; the second label holds quotes and letters
// outside ASCII to try the escaping.
AccountsFile full_file() {
  AccountsFile file;
  file.accounts = {
      {"claude", Vendor::claude, "as usual", {}, {}, {}},
      {"github-work", Vendor::github, "Work \"HQ\" \u00B7 caf\u00E9", "/data/accounts/github/github-work",
       "ann-at-work", "pro"},
      {"codex-home", Vendor::codex, "Home", "/data/accounts/codex/codex-home", {}, {}},
  };
  // GitHub is given first, but the view test expects `claude` first, so the written order does not
  // come from this one.
  file.everywhere = {{Vendor::github, "github-work"}, {Vendor::claude, "claude"}};
  return file;
}

TEST(AccountsFile, WriterMatchesTheGoldenFilesAndReadsBackUnchanged) {
  const AccountsFile file = full_file();
  const std::string text = serialize_accounts_file(file);
  EXPECT_EQ(text, golden("accounts.golden.json"));
  auto back = deserialize_accounts_file(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file);

  EXPECT_EQ(serialize_accounts_file({}), golden("accounts-empty.golden.json"));
}

TEST(AccountsFile, ViewIsCompactWithTheFileKeyOrder) {
  // Empty optionals are left out instead of written as null, and letters outside ASCII stand as
  // they are, while quotes are escaped.
  EXPECT_EQ(json::write_text(full_file()),
            R"({"accounts":[{"id":"claude","vendor":"claude","label":"as usual"},)"
            R"({"id":"github-work","vendor":"github","label":"Work \"HQ\" · café",)"
            R"("folder":"/data/accounts/github/github-work","who":"ann-at-work","plan":"pro"},)"
            R"({"id":"codex-home","vendor":"codex","label":"Home","folder":"/data/accounts/codex/codex-home"}],)"
            R"("everywhere":{"claude":"claude","github":"github-work"}})");
  EXPECT_EQ(json::write_text(AccountsFile{}), R"({"accounts":[],"everywhere":{}})");
}

TEST(AccountsFile, LenientPartsReadAsTheOwnerMeantThem) {
  // Null optionals, unknown keys at both levels, absent top-level keys, both array forms.
  struct Case {
    std::string_view text;
    AccountsFile expected;
  };
  // Expected by two rows, one spelling the account as an object and one as an array, where null
  // holds the place of `who`.
  const Account work{"gh-1", Vendor::github, "Work", "/f", {}, "team"};
  // Array forms go by position. An account may stop after its three required fields, as
  // `["c","claude","as usual"]` does, and the others then read as empty. The file itself may be an
  // array of accounts and `everywhere`, and `[]` leaves both empty.
  for (const Case& c : std::initializer_list<Case>{
           {R"({})", {}},
           {R"({"accounts":[{"id":"gh-1","vendor":"github","label":"Work","folder":"/f","who":null,"plan":"team",
               "colour":"red"}],"version":3})",
            {{work}, {}}},
           {R"([[["gh-1","github","Work","/f",null,"team"]],{"github":"gh-1"}])", {{work}, {{Vendor::github, "gh-1"}}}},
           {R"({"accounts":[["c","claude","as usual"]]})", {{{"c", Vendor::claude, "as usual", {}, {}, {}}}, {}}},
           {R"([])", {}},
           // A vendor chosen twice keeps the later id, as the project list's choices do.
           {R"({"everywhere":{"codex":"a","codex":"b"}})", {{}, {{Vendor::codex, "b"}}}},
           {" \n{\"accounts\":[]}\n\n", {}},
       }) {
    auto read = deserialize_accounts_file(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(AccountsFile, EveryOtherDepartureRefusesTheWholeFileWithTheReadersSentence) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The column is where reading stopped. For the repeated `id` that is 27, the closing quote of
  // the second key; for the missing `label` it is 41, the brace that ends the account. A bracket
  // of the wrong type is reported one column earlier: in `{"accounts":{}}` column 12 is the colon.
  // A repeated key is refused here, unlike a vendor repeated inside `everywhere`, where the later
  // id wins.
  for (const Case& c : std::initializer_list<Case>{
           // repeated keys
           {R"({"accounts":[{"id":"a","id":"b","vendor":"github","label":"x"}]})",
            "duplicate field `id` at line 1 column 27"},
           {R"({"accounts":[],"accounts":[]})", "duplicate field `accounts` at line 1 column 25"},
           // missing required keys
           {R"({"accounts":[{"id":"a","vendor":"github"}]})", "missing field `label` at line 1 column 41"},
           {R"({"accounts":[{"vendor":"github","label":"x"}]})", "missing field `id` at line 1 column 44"},
           // array forms too short or too long
           {R"({"accounts":[["a","github"]]})",
            "invalid length 2, expected struct Account with 6 elements at line 1 column 27"},
           {R"([[],{},1])", "trailing characters at line 1 column 8"},
           // wrong types
           {R"({"accounts":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
           {R"({"accounts":[{"id":7,"vendor":"github","label":"x"}]})",
            "invalid type: integer `7`, expected a string at line 1 column 20"},
           {R"({"accounts":[{"id":"a","vendor":"github","label":"x","folder":true}]})",
            "invalid type: boolean `true`, expected a string at line 1 column 66"},
           {R"({"everywhere":[]})", "invalid type: sequence, expected a map at line 1 column 14"},
           {R"({"everywhere":{"github":5}})", "invalid type: integer `5`, expected a string at line 1 column 25"},
           {R"("accounts")", "invalid type: string \"accounts\", expected struct AccountsFile at line 1 column 10"},
           // vendors outside the three
           {R"({"accounts":[{"id":"g","vendor":"gemini","label":"x"}]})",
            "unknown variant `gemini`, expected one of `claude`, `codex`, `github` at line 1 column 40"},
           {R"({"everywhere":{"Codex":"c"}})",
            "unknown variant `Codex`, expected one of `claude`, `codex`, `github` at line 1 column 22"},
           // not one JSON value
           {R"({"accounts":[]} x)", "trailing characters at line 1 column 17"},
           {R"({"accounts":[)", "EOF while parsing a list at line 1 column 13"},
           {"", "EOF while parsing a value at line 1 column 0"},
       }) {
    auto read = deserialize_accounts_file(c.text);
    // Must stop the test when the text was accepted, since error() may not be called on a result
    // that holds a value.
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(Account, DisplayNameAndVendorFacts) {
  EXPECT_EQ(display_name({"x", Vendor::claude, "Work", {}, {}, {}}), "Claude Code \u00B7 Work");
  EXPECT_EQ(display_name({"x", Vendor::github, "as usual", {}, {}, {}}), "GitHub \u00B7 as usual");
  EXPECT_EQ(account_ref({"codex-p", Vendor::codex, "Personal", "/f", {}, {}}),
            (AccountRef{"codex-p", "Codex \u00B7 Personal", Vendor::codex}));
  // One id stands under two vendors and twice under Codex. Id and vendor must both match, the
  // first match wins, and case counts in the id.
  const std::vector<Account> accounts = {{"a", Vendor::github, "1", {}, {}, {}},
                                         {"a", Vendor::codex, "2", {}, {}, {}},
                                         {"a", Vendor::codex, "3", {}, {}, {}}};
  EXPECT_EQ(find_vendor_account(accounts, "a", Vendor::codex)->label, "2");
  EXPECT_FALSE(find_vendor_account(accounts, "a", Vendor::claude));
  EXPECT_FALSE(find_vendor_account(accounts, "A", Vendor::github));
}

}  // namespace
}  // namespace morvik::ide
