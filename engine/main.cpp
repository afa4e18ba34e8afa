// The `morvik` program: parse the command line, answer, print one envelope, exit.
#include <cstdio>
#include <string>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "engine/core/front/cli.hpp"

int main(int argc, char** argv) {
  // The engine uses OpenSSL only for digests and signatures: the system's configuration of it
  // changes none of their results, and reading it would cost each request that uses them.
  morvik::crypto::start_without_system_configuration();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = morvik::engine::run_engine_command(args);
  std::fflush(stdout);
  return code;
}
