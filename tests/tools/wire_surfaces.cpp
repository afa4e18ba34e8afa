// Wires the agent surfaces of a repository the way the adopt command's applier does, for window tests
// whose fixture repository must start wired: `morvik-wire-surfaces <repository>` writes the managed
// block into every surface of a tool in use there and records it in the install stamp. Exit 0 when
// the applier ran, 1 with its sentence otherwise.
#include <iostream>

#include "engine/core/base/timestamp.hpp"
#include "engine/core/surfaces/surface_refresh.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: morvik-wire-surfaces <repository>\n";
    return 2;
  }
  const auto wired = morvik::engine::apply_surface_wiring(argv[1], morvik::engine::AdoptRequest{},
                                                          morvik::engine::now_iso_timestamp(), "json", nullptr);
  if (!wired) {
    std::cerr << wired.error() << "\n";
    return 1;
  }
  for (const std::string& path : wired->will_write) std::cout << path << "\n";
  return 0;
}
