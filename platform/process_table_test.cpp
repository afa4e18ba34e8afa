#include "platform/process_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace morvik::platform {
namespace {

std::vector<std::uint32_t> pids(const std::vector<ProcessLink>& links) {
  std::vector<std::uint32_t> out;
  for (const auto& l : links) out.push_back(l.pid);
  return out;
}

TEST(VerifiedDescendants, FollowsParentsThatStartedNoLaterAndNothingElse) {
  const ProcessLink root{100, 10, 1};
  struct Case {
    std::string label;
    std::vector<ProcessLink> table;
    std::vector<std::uint32_t> found;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"child and grandchild, depth first", {{110, 11, 10}, {120, 12, 11}, {115, 13, 10}}, {11, 13, 12}},
           {"a parent id reused by a younger process breaks the chain", {{90, 11, 10}, {95, 12, 11}}, {}},
           {"same clock tick as the parent still counts", {{100, 11, 10}}, {11}},
           {"unknown start time is never taken, nor its children", {{0, 11, 10}, {130, 12, 11}}, {}},
           {"the root in its own table is not its descendant", {{100, 10, 10}, {110, 11, 10}}, {11}},
           {"a cycle of reused ids ends", {{110, 11, 12}, {110, 12, 11}, {105, 13, 10}}, {13}},
       }) {
    EXPECT_EQ(pids(verified_descendants(root, c.table)), c.found) << c.label;
  }
}

TEST(ProcessTable, ListsThisProcessWithItsParentAndSession) {
  const auto all = list_processes();
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto it = std::find_if(all.begin(), all.end(), [&](const ProcessRecord& p) { return p.pid == self; });
  ASSERT_NE(it, all.end());
  EXPECT_EQ(it->parent_pid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_EQ(it->session_id, static_cast<std::uint32_t>(::getsid(0)));
  EXPECT_GT(it->started, 0u);
  EXPECT_TRUE(it->alive());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
}

TEST(ProcessHandle, OpensOnlyTheProcessWithTheRecordedStartTime) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto record = read_process(self);
  ASSERT_TRUE(record);
  EXPECT_TRUE(ProcessHandle::open(self, record->started));
  EXPECT_FALSE(ProcessHandle::open(self, record->started + 1)) << "a different start time is another program";
  EXPECT_FALSE(ProcessHandle::open(0x7FFFFFF0u));
}

}  // namespace
}  // namespace morvik::platform
