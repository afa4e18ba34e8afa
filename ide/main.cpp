// The `morvik-ide` program.
#include <cstdio>

int main() {
  std::fputs("morvik-ide: not built yet\n", stderr);
  return 2;
}
