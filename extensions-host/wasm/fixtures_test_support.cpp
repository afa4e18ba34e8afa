#include "extensions-host/wasm/fixtures_test_support.hpp"

#include <string>

#include "testsupport/testsupport.hpp"

namespace morvik::wasm::testing {

std::vector<std::uint8_t> wat(std::string_view text, std::string_view flags) {
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "module.wat", text);
  morvik::testing::sh_ok("wat2wasm " + std::string(flags) + " module.wat -o module.wasm", dir.path());
  const std::string bytes = morvik::testing::read_file(dir / "module.wasm");
  return {bytes.begin(), bytes.end()};
}

}  // namespace morvik::wasm::testing
