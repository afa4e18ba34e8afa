// The `morvik` program: parse the command line, answer, print one envelope, exit.
#include <cstdio>

int main() {
  std::fputs("morvik: not built yet\n", stderr);
  return 2;
}
