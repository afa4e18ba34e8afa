// The main of every test program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testsupport/testsupport.hpp"

namespace {

// How long what a test ended may take over ending once the test is over: a program's sessions
// told to end as it closed, a server's workers.
constexpr std::chrono::seconds k_ending_grace{10};

// Fails each test that leaves a process it started running, naming each one, and ends them so
// that the next test starts clean.
class NothingOutlivesATest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto left = morvik::testing::end_outliving_processes(k_ending_grace);
    std::string named;
    for (const auto& process : left) named += "\n  " + process;
    EXPECT_TRUE(left.empty()) << "processes the test started outlived it (now killed):" << named;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Node reads the extra certificate bundle this names at every start, which costs a tenth of a second or more
  // each time; the suite starts node thousands of times. No test reaches the network: the ones that speak HTTPS
  // do it to loopback servers with an authority of their own, which they name to their clients themselves.
  ::unsetenv("NODE_EXTRA_CA_CERTS");
  const bool outermost = morvik::testing::mark_started_processes();
  ::testing::InitGoogleTest(&argc, argv);
  morvik::testing::running_test_failed = [] { return ::testing::Test::HasFailure(); };
  morvik::testing::fail_running_test = [](const std::string& why) { ADD_FAILURE() << why; };
  if (outermost) ::testing::UnitTest::GetInstance()->listeners().Append(new NothingOutlivesATest);
  return RUN_ALL_TESTS();
}
