// The `morvik` program: parse the command line, answer, print one envelope, exit.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "engine/core/front/cli.hpp"

int main(int argc, char** argv) {
  // A request makes most of its memory and lets it go again within itself. Blocks up to 4 MiB come
  // from the heap rather than a mapping of their own, and freed memory stays with the process, so a
  // block let go is used again instead of fresh pages being faulted in for the next one (a fault is
  // the larger part of what a first touch costs).
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // A helper thread's heap is made writable only as far as it has grown, and each growth is a
  // system call that changes the process's memory map under its lock: a check's helpers made some
  // 370 of them, a page or two at a time. Each heap is made writable 16 MiB ahead of its use instead
  // (a page still costs memory only once it is touched); a heap keeps as much free at its top
  // before it gives memory back.
  mallopt(M_TOP_PAD, 16 << 20);
  // The engine uses OpenSSL only for digests and signatures: the system's configuration of it
  // changes none of their results, and reading it would cost each request that uses them.
  morvik::crypto::start_without_system_configuration();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int code = morvik::engine::run_engine_command(args);
  std::fflush(stdout);
  return code;
}
