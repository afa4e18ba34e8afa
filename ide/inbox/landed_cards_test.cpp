// Landing cards whose work already reached the repository's branch are settled when asked; listing
// the inbox only reads it.

#include "ide/inbox/landed_cards.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "common/json/value.hpp"
#include "ide/command/registry.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

// Merges one of two sibling branches, then settles three cards: one with merged work only, one
// with a piece of each branch, and one whose repository has left its branch.
TEST(LandedCards, WorkAlreadyOnTheCurrentBranchSettlesItsCardAndAnythingElseLeavesItOpen) {
  test::SessionRig desk;
  const auto data = desk.dir / "data";
  std::filesystem::create_directories(data);
  const auto inbox = load_inbox(data / "inbox.jsonl");
  const auto repo = desk.dir / "shop";
  testing::make_repository(repo);
  auto branch_with_commit = [&](const std::string& branch) {
    // The last checkout returns to the starting branch, so both branches grow from the same commit
    // and neither contains the other.
    testing::sh_ok(
        "git checkout -q -b " + branch + " && git commit -q --allow-empty -m " + branch + " && git checkout -q -",
        repo);
    // Keeps the 40 hex digits of the commit and drops the newline after them.
    return testing::sh_ok("git rev-parse " + branch, repo).substr(0, 40);
  };
  const std::string merged = branch_with_commit("work/a");
  const std::string open = branch_with_commit("work/b");
  // The current branch moves to the commit of work/a itself, so that head is contained while
  // work/b stays outside.
  testing::sh_ok("git merge -q --ff-only work/a", repo);

  auto landing = [&](std::vector<LandingWork> work) {
    Stored c = new_inbox_card(*inbox, Session{.id = "s", .label = "Helper"}, "landing", "Land it?", std::nullopt,
                              std::nullopt, 1);
    // With its work recorded, the card is settled without a session lookup, so no session "s" has
    // to be registered.
    c.landing_work = std::move(work);
    return push_inbox_card(*inbox, c)->id;
  };
  const std::string done = landing({{"s", repo.string(), "work/a", merged}});
  // The first piece yields a line, but the second makes the whole answer none, so that line is
  // dropped too.
  const std::string half = landing({{"s", repo.string(), "work/a", merged}, {"s", repo.string(), "work/b", open}});
  std::string current = testing::sh_ok("git symbolic-ref --short HEAD", repo);
  // The shell's output ends in a newline, which would break the comparison with the answer below.
  current.erase(current.find_last_not_of('\n') + 1);
  settle_landed_cards(*inbox, desk.registry(), desk.context->events.get());
  const auto settled = find_inbox_card(*inbox, done);
  EXPECT_EQ(settled->answer, "Already landed by another route: shop's " + current + " already has work/a (" +
                                 merged.substr(0, 8) + "). Nothing was left to land.");
  EXPECT_EQ(settled->answered_how, "settled");
  EXPECT_FALSE(find_inbox_card(*inbox, half)->answer) << "one piece not landed keeps the card open";

  // A repository on no branch never settles a card.
  const std::string detached = landing({{"s", repo.string(), "work/a", merged}});
  // HEAD still points at a commit that contains work/a; only the branch name is gone, so that
  // alone must keep the card open.
  testing::sh_ok("git checkout -q --detach", repo);
  settle_landed_cards(*inbox, desk.registry(), desk.context->events.get());
  EXPECT_FALSE(find_inbox_card(*inbox, detached)->answer);
}

// Counts what is done to the entries of a folder and of its subfolders as they stand now while it
// lives: made, written, moved, removed or changed in their attributes.
class FolderWrites {
 public:
  // Reading without blocking lets count() return when no events wait. An inotify watch does not
  // reach into subfolders, so each existing one gets its own.
  explicit FolderWrites(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Opening and reading are left out, because a listing may do both.
    constexpr std::uint32_t k_changes =
        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
    ::inotify_add_watch(fd_, folder.c_str(), k_changes);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_directory()) ::inotify_add_watch(fd_, entry.path().c_str(), k_changes);
  }
  ~FolderWrites() { ::close(fd_); }
  // Adds the events queued since the last call to a running total that is never reset. One save
  // can raise several events, so the total tells whether something was written, not how many
  // times.
  std::size_t count() {
    // Events are read in place through a cast pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      // An event is a fixed header followed by len bytes of padded name, and the step must cover
      // both. For "inbox.jsonl" the header takes 16 bytes and the name is padded to 16, so the
      // next event starts 32 bytes on.
      for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        ++seen_;
    }
    return seen_;
  }

 private:
  int fd_;
  std::size_t seen_ = 0;
};

// Counts started children and folder events around a listing, where both must stand still, and
// then around a settling, where both must move.
TEST(LandedCards, ListingTheInboxRunsNoChildAndWritesNothingAndSettlingIsItsOwnCommand) {
  test::SessionRig desk;
  const auto data = desk.dir / "data";
  std::filesystem::create_directories(data);
  const auto inbox = load_inbox(data / "inbox.jsonl");
  const auto repo = desk.dir / "shop";
  testing::make_repository(repo);
  testing::sh_ok("git checkout -q -b work/a && git commit -q --allow-empty -m a && git checkout -q -", repo);
  const std::string head = testing::sh_ok("git rev-parse work/a", repo).substr(0, 40);
  testing::sh_ok("git merge -q --ff-only work/a", repo);
  Stored landing = new_inbox_card(*inbox, Session{.id = "s", .label = "Helper"}, "landing", "Land it?", std::nullopt,
                                  std::nullopt, 1);
  landing.landing_work = {{"s", repo.string(), "work/a", head}};
  const std::string id = push_inbox_card(*inbox, landing)->id;
  // An open card of another kind, which settling must pass over: the command's answer below holds
  // the landing card's id alone.
  ASSERT_TRUE(push_inbox_card(*inbox, new_inbox_card(*inbox, Session{.id = "t", .label = "Other"}, "question",
                                                     "Which one?", std::nullopt, std::nullopt, 2)));

  CommandList commands;
  register_inbox_commands(commands);
  register_landed_cards_commands(commands);
  auto states = std::make_shared<StateRegistry>();
  states->add(inbox);
  states->add(desk.context->sessions);
  // The states hold the inbox and the sessions but no event log, so settling also has to work
  // without one.
  const CommandContext ctx("main", states, nullptr, nullptr);
  const auto open_landing = [&](const std::string& listed) {
    auto doc = json::parse(listed);
    for (const json::Value& card : doc->root().elements())
      if (card.find("id")->string() == id) return card.find("answer")->kind == json::Kind::null;
    // Without this failure, a card missing from the list would look the same as an answered one.
    ADD_FAILURE() << "the landing card is not listed";
    return false;
  };

  // Both counts start after the setup, so the shell runs and card pushes above are not charged to
  // the listing.
  const std::uint64_t children = platform::children_started();
  FolderWrites writes(data);
  const auto listed = commands.call("inbox_list", "{}", ctx);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(platform::children_started(), children) << "listing started a child";
  EXPECT_EQ(writes.count(), 0u) << "listing wrote into the data folder";
  EXPECT_TRUE(open_landing(*listed));
  EXPECT_EQ(listed->find("aboutPath"), std::string::npos);

  // Settling is asked for on its own: it runs git, and settles the card in one save of the inbox.
  const std::uint64_t saves = inbox->saved_generation;
  EXPECT_EQ(commands.call("inbox_settle_landed", "{}", ctx), "[\"" + id + "\"]");
  EXPECT_GT(platform::children_started(), children);
  // The total was 0 just before the command, so whatever it holds now came from settling.
  EXPECT_GT(writes.count(), 0u);
  // The answer and the "settled" mark must go out in a single save; saving them separately would
  // raise the generation by 2.
  EXPECT_EQ(inbox->saved_generation, saves + 1);
  EXPECT_EQ(find_inbox_card(*inbox, id)->answered_how, "settled");
  EXPECT_FALSE(open_landing(*commands.call("inbox_list", "{}", ctx)));
  // The card now has an answer, so a second run skips it and reports no ids.
  EXPECT_EQ(commands.call("inbox_settle_landed", "{}", ctx), "[]");
}

}  // namespace
}  // namespace morvik::ide
