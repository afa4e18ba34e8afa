/*
 * Exercises the store through real files in temporary folders: loading, setting damaged files
 * aside, saving, refusing and concurrent changes. Most tests open a store, pass it an edit and
 * then compare three things: the snapshot, the bytes on disk and the number of notifier calls.
 * Damage is made by writing the file directly, behind the store's back. The expected error texts
 * carry Linux error numbers.
 */
#include "ide/accounts/accounts_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> stored_ids(const AccountsFile& file) {
  std::vector<std::string> out;
  for (const Account& a : file.accounts) out.push_back(a.id);
  return out;
}

// In the order in which missing vendors are appended, which the comparisons rely on.
const std::vector<std::string> k_usual = {"claude", "codex", "github"};

// The "data" folder is not created here, so a first save has to make it. The paths are built from
// dir, which must therefore stay the first member. Calling open again gives a second store on the
// same file, as a restart would.
struct AccountsFileFixture {
  testing::TempDir dir;
  stdfs::path file = dir / "data" / "accounts.json";
  stdfs::path folder = dir / "data" / "accounts";
  std::shared_ptr<AccountsStore> open() { return read_accounts_file(file, folder); }
};

// Makes an edit that owns its strings. An id that matches no account still succeeds, and the store
// then saves an unchanged list.
auto rename_to(std::string id, std::string label) {
  return [id = std::move(id), label = std::move(label)](AccountsFile& f) -> std::expected<void, std::string> {
    for (Account& a : f.accounts)
      if (a.id == id) a.label = label;
    return {};
  };
}

TEST(AccountsStore, FirstStartHoldsTheThreeUsualAccountsAndWritesThemOnlyWithTheFirstChange) {
  AccountsFileFixture f;
  auto store = f.open();
  const AccountsFile first = store->snapshot();
  EXPECT_EQ(stored_ids(first), k_usual);
  for (const Account& a : first.accounts) {
    EXPECT_EQ(a.label, "as usual");
    EXPECT_FALSE(a.folder);
  }
  // Loading adds accounts in memory only; the file appears with the first change.
  EXPECT_FALSE(stdfs::exists(f.file));

  ASSERT_TRUE(store->change(rename_to("codex", "Mine")));
  auto stored = deserialize_accounts_file(testing::read_file(f.file));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored_ids(*stored), k_usual);
  // Index 1 is codex, by the order checked just above.
  EXPECT_EQ(stored->accounts[1].label, "Mine");
  EXPECT_EQ(*stored, store->snapshot());
  // Nothing but the file itself is left in the folder (no temporary sibling).
  EXPECT_EQ(std::distance(stdfs::directory_iterator(f.file.parent_path()), stdfs::directory_iterator()), 1);
}

TEST(AccountsStore, LoadAddsAUsualAccountOnlyForVendorsWithoutOne) {
  AccountsFileFixture f;
  const std::string stored = R"({"accounts":[
    {"id":"codex-work","vendor":"codex","label":"Work","folder":"/w"},
    {"id":"gh","vendor":"github","label":"Mine"},
    {"id":"claude-x","vendor":"claude","label":"X","folder":"/x"}],
    "everywhere":{"codex":"codex-work"}})";
  testing::write_file(f.file, stored);
  auto store = f.open();
  const AccountsFile file = store->snapshot();
  // "gh" has no folder and so stands as GitHub's usual account under its own id. The Codex and
  // Claude accounts both have folders, so the two usual ones are appended after the stored rows.
  EXPECT_EQ(stored_ids(file), (std::vector<std::string>{"codex-work", "gh", "claude-x", "claude", "codex"}));
  EXPECT_EQ(file.everywhere.at(Vendor::codex), "codex-work");
  EXPECT_EQ(testing::read_file(f.file), stored);
}

TEST(AccountsStore, AnUnreadableFileIsSetAsideBeforeTheUsualAccountsAreEverWritten) {
  AccountsFileFixture f;
  // Valid JSON, but with a vendor the reader does not know: one such row makes the whole file
  // unreadable instead of being dropped by itself.
  const std::string damaged = R"({"accounts":[{"id":"g","vendor":"gemini","label":"x"}]})";
  testing::write_file(f.file, damaged);
  auto store = f.open();
  EXPECT_EQ(stored_ids(store->snapshot()), k_usual);
  EXPECT_FALSE(stdfs::exists(f.file));
  EXPECT_EQ(testing::read_file(f.file.parent_path() / "accounts.json.unreadable"), damaged);

  ASSERT_TRUE(store->change(rename_to("github", "Me")));
  EXPECT_TRUE(deserialize_accounts_file(testing::read_file(f.file)));

  // A second damaged file does not replace the first one set aside.
  testing::write_file(f.file, "{");
  auto again = f.open();
  EXPECT_EQ(testing::read_file(f.file.parent_path() / "accounts.json.unreadable"), damaged);
  EXPECT_EQ(testing::read_file(f.file.parent_path() / "accounts-2.json.unreadable"), "{");
  EXPECT_EQ(stored_ids(again->snapshot()), k_usual);
}

TEST(AccountsStore, AFolderInTheFilesPlaceIsSetAsideAndTheStoreStartsWithTheUsualAccounts) {
  AccountsFileFixture f;
  // Writing below the path turns accounts.json itself into a folder, which must be moved aside
  // together with its content.
  testing::write_file(f.file / "kept", "x");
  auto store = f.open();
  EXPECT_EQ(stored_ids(store->snapshot()), k_usual);
  EXPECT_EQ(testing::read_file(f.file.parent_path() / "accounts.json.unreadable" / "kept"), "x");
  ASSERT_TRUE(store->change(rename_to("github", "Me")));
  EXPECT_TRUE(deserialize_accounts_file(testing::read_file(f.file)));
}

TEST(AccountsStore, AFileCutAtAnyLengthLoadsAsTheUsualAccountsAndIsKeptAside) {
  AccountsFile full;
  full.accounts = {{"gh-w", Vendor::github, "Work", "/acc/gh-w", "ann", {}},
                   {"codex", Vendor::codex, "as usual", {}, {}, {}}};
  full.everywhere = {{Vendor::github, "gh-w"}};
  const std::string text = serialize_accounts_file(full);
  // Includes n = 0, an empty file, which counts as damaged and not as missing. A fresh fixture for
  // each length keeps the set-aside name the same, as no earlier copy is in the way.
  for (std::size_t n = 0; n <= text.size(); ++n) {
    AccountsFileFixture f;
    const std::string cut = text.substr(0, n);
    testing::write_file(f.file, cut);
    const AccountsFile loaded = f.open()->snapshot();
    if (n >= text.size() - 1) {  // the final line feed is only white space
      // The stored "codex" has no folder and counts as usual; "gh-w" has one, so claude and github
      // are both appended.
      EXPECT_EQ(stored_ids(loaded), (std::vector<std::string>{"gh-w", "codex", "claude", "github"})) << n;
      EXPECT_EQ(testing::read_file(f.file), cut);
    } else {
      ASSERT_EQ(stored_ids(loaded), k_usual) << n;
      EXPECT_EQ(testing::read_file(f.file.parent_path() / "accounts.json.unreadable"), cut) << n;
    }
  }
}

TEST(AccountsStore, AFailedSaveChangesNothingAndTellsNobody) {
  AccountsFileFixture f;
  auto store = f.open();
  // Counts for both stores of this test, so after the one successful change it must stay at 1 to
  // the end.
  int told = 0;
  store->set_notifier([&] { ++told; });
  ASSERT_TRUE(store->change(rename_to("claude", "Before")));
  EXPECT_EQ(told, 1);
  const std::string on_disk = testing::read_file(f.file);
  const AccountsFile in_memory = store->snapshot();

  // The file's place is taken by a folder that cannot be replaced.
  stdfs::remove(f.file);
  // The file inside keeps the folder from being empty, so the finished temporary file cannot be
  // moved over it.
  testing::write_file(f.file / "keep", "x");
  auto refused = store->change(rename_to("claude", "After"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not save the accounts (Is a directory (os error 21))");
  EXPECT_EQ(store->snapshot(), in_memory);
  EXPECT_EQ(told, 1);
  stdfs::remove_all(f.file);

  // The folder that holds the file cannot be made.
  AccountsFileFixture g;
  // A plain file stands where a parent folder is needed, so the save fails while making the
  // folder, before it writes anything.
  testing::write_file(g.dir / "data", "not a folder");
  auto blocked = read_accounts_file(g.dir / "data" / "sub" / "accounts.json", g.folder);
  blocked->set_notifier([&] { ++told; });
  auto not_made = blocked->change(rename_to("claude", "After"));
  ASSERT_FALSE(not_made);
  EXPECT_EQ(not_made.error(),
            "could not create " + (g.dir / "data" / "sub").string() + " (Not a directory (os error 20))");
  EXPECT_EQ(stored_ids(blocked->snapshot()), k_usual);
  EXPECT_EQ(blocked->snapshot().accounts[0].label, "as usual");
  EXPECT_EQ(told, 1);

  // A refused edit writes nothing either.
  testing::write_file(f.file, on_disk);
  // The earlier content was put back just above, so a write by the refused edit would show up in
  // the comparison below.
  auto no = store->change([](AccountsFile&) -> std::expected<void, std::string> { return std::unexpected("no"); });
  EXPECT_EQ(no.error(), "no");
  EXPECT_EQ(testing::read_file(f.file), on_disk);
  EXPECT_EQ(told, 1);
}

TEST(AccountsStore, LookUpsFindTheFirstMatchAndNameWrongVendors) {
  AccountsFileFixture f;
  testing::write_file(f.file, R"({"accounts":[
    {"id":"twin","vendor":"github","label":"Work","folder":"/a"},
    {"id":"twin","vendor":"claude","label":"Second","folder":"/b"}]})");
  auto store = f.open();
  EXPECT_EQ(store->find_account("twin")->label, "Work");
  EXPECT_FALSE(store->find_account("Twin"));

  EXPECT_EQ(store->find_account_of_vendor("twin", Vendor::github)->folder, "/a");
  // The second "twin" is a Claude account, yet the look-up stops at the first and reports its
  // vendor.
  EXPECT_EQ(store->find_account_of_vendor("twin", Vendor::claude).error(),
            "GitHub \u00B7 Work is a GitHub account, not a Claude Code one.");
  EXPECT_EQ(store->find_account_of_vendor("nobody", Vendor::codex).error(), "There is no account nobody.");
}

TEST(AccountsStore, APoisonedLockReadsAsEmptyAndRefusesEveryChange) {
  AccountsFileFixture f;
  auto store = f.open();
  // The exception must reach the caller unchanged, and leaving change this way poisons the lock
  // for everything below.
  EXPECT_THROW(
      store->change([](AccountsFile&) -> std::expected<void, std::string> { throw std::runtime_error("bug"); }),
      std::runtime_error);
  // Not even the usual accounts are left, which tells a poisoned store from a fresh one. Look-ups
  // go through the snapshot and so report a missing account, while change names the real state.
  EXPECT_EQ(store->snapshot(), AccountsFile{});
  EXPECT_FALSE(store->find_account("claude"));
  EXPECT_EQ(store->find_account_of_vendor("claude", Vendor::claude).error(), "There is no account claude.");
  EXPECT_EQ(store->change(rename_to("claude", "x")).error(), "the accounts are unavailable");
  EXPECT_FALSE(stdfs::exists(f.file));
}

TEST(AccountsStore, ConcurrentChangesNeverInterleaveAndTheFileMatchesMemory) {
  AccountsFileFixture f;
  auto store = f.open();
  // Atomic because the notifier runs on the changing threads after the store's lock is released,
  // so calls can overlap.
  std::atomic<int> told = 0;
  store->set_notifier([&] { ++told; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(store->change([&](AccountsFile& file) -> std::expected<void, std::string> {
          // A read-modify-write that loses updates unless changes are serialised.
          file.accounts[0].label += std::to_string(t);
          return {};
        }));
      }
    });
  }
  for (auto& t : threads) t.join();
  const AccountsFile final = store->snapshot();
  // Four threads make 25 changes each and every change appends one digit, 0 to 3, so the label
  // grows from 8 to 108 characters. A lost update would leave it shorter.
  EXPECT_EQ(final.accounts[0].label.size(), std::string("as usual").size() + 100);
  EXPECT_EQ(*deserialize_accounts_file(testing::read_file(f.file)), final);
  // The notifier runs before change returns, so after the joins all the calls have been counted.
  EXPECT_EQ(told, 100);
}

}  // namespace
}  // namespace morvik::ide
