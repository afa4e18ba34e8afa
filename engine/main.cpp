// The `morvik` program: parse the command line, answer, print one envelope, exit.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/front/cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = morvik::engine::run_engine_command(args);
  std::fflush(stdout);
  return code;
}
