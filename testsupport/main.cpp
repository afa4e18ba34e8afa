// The main of every test program.

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/testsupport.hpp"

int main(int argc, char** argv) {
  // Node reads the extra certificate bundle this names at every start, which costs a tenth of a second or more
  // each time; the suite starts node thousands of times. No test reaches the network: the ones that speak HTTPS
  // do it to loopback servers with an authority of their own, which they name to their clients themselves.
  ::unsetenv("NODE_EXTRA_CA_CERTS");
  ::testing::InitGoogleTest(&argc, argv);
  morvik::testing::running_test_failed = [] { return ::testing::Test::HasFailure(); };
  return RUN_ALL_TESTS();
}
