// Reading a 1 MiB extension bundle (inflating, walking its tar, checking the signature, hashing each
// file against its signed list, checking the manifest), against the baseline of SHA-256 over the
// same unpacked bytes in the same run. The bundle is signed by the real minisign program.
#include <benchmark/benchmark.h>

#include <random>

#include "common/crypto/sha256.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"

namespace {

using namespace morvik;
using namespace morvik::extensions::testing;

struct Fixture {
  Fixture() {
    std::map<std::string, std::string> files{{"manifest.json", bundle_manifest()}};
    // Sixteen files of 64 KiB that do not compress, so the bundle itself is about 1 MiB.
    std::mt19937 random(7);
    for (int i = 0; i < 16; ++i) {
      std::string data(65'536, '\0');
      for (auto& c : data) c = static_cast<char>(random());
      files["files/part" + std::to_string(i) + ".bin"] = std::move(data);
    }
    unpacked = tar_archive(signed_members(key, files));
    bytes = gzip(unpacked);
  }
  MinisignCli key;
  std::string bytes;
  std::string unpacked;
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_Sha256OfUnpackedBytes(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(crypto::sha256_hex(f.unpacked));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.unpacked.size()));
}
BENCHMARK(BM_Sha256OfUnpackedBytes)->Unit(benchmark::kMicrosecond);

void BM_ReadBundle(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto& host = extensions::built_in_host_profile();
  if (!extensions::read_bundle(f.bytes, f.key.public_key(), host)) state.SkipWithError("the bundle was refused");
  for (auto _ : state) benchmark::DoNotOptimize(extensions::read_bundle(f.bytes, f.key.public_key(), host));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.unpacked.size()));
}
BENCHMARK(BM_ReadBundle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
