// The floor under any answer that reads a whole brain: opens every file a list names (one path a
// line, relative to the folder it runs in), reads it to its end into one buffer kept for them all,
// and closes it, one file after another on one thread. Nothing is parsed, kept or allocated per
// file, so what it costs is what the brain's bytes cost to read before any work is done on them.
// Exits 1 when a named file can't be read, so a benchmark never times a shorter list.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench-read-floor LIST\n", stderr);
    return 2;
  }
  std::FILE* list = std::fopen(argv[1], "r");
  if (list == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<char> buffer(1 << 20);
  char* name = nullptr;
  std::size_t capacity = 0;
  unsigned long long bytes = 0;
  for (ssize_t length; (length = getline(&name, &capacity, list)) > 0;) {
    if (name[length - 1] == '\n') name[length - 1] = '\0';
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(name);
      return 1;
    }
    ssize_t got = 0;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) bytes += static_cast<unsigned long long>(got);
    close(fd);
    if (got < 0) {
      std::perror(name);
      return 1;
    }
  }
  std::free(name);
  std::fclose(list);
  std::printf("%llu\n", bytes);
  return 0;
}
