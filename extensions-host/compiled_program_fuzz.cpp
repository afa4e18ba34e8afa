// A compiled-program file is outside input: whatever its content behind a right digest and
// fingerprint, it loads or is refused in words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "extensions-host/wasm/component.hpp"
#include "extensions-host/wasm/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Half the inputs are taken as they are; the other half get the magic, this engine's fingerprint
  // and a right digest, so that what lies behind them is read.
  if (size > 0 && data[0] % 2 == 0) {
    (void)morvik::wasm::component::Component::load(std::span(data, size));
    return 0;
  }
  std::vector<std::uint8_t> file;
  const std::string magic = "morvik compiled component\n";
  file.insert(file.end(), magic.begin(), magic.end());
  const std::string fingerprint = morvik::wasm::engine_fingerprint();
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(fingerprint.size() >> (8 * i)));
  file.insert(file.end(), fingerprint.begin(), fingerprint.end());
  if (size > 1) file.insert(file.end(), data + 1, data + size);
  const std::string sum =
      morvik::crypto::sha256_hex(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
  file.insert(file.end(), sum.begin(), sum.end());
  (void)morvik::wasm::component::Component::load(file);
  return 0;
}
