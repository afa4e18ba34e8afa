// Installing a verified 32 MiB bundle of 1,024 files, as many as a bundle may hold, as an update of the installed
// extension: its files written whole into `.incoming` and flushed, the intent recorded, the folders swapped, the
// records written and the old files taken away. The baseline in the same run copies the same files
// into a fresh folder, each flushed, and flushes the folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "common/clock.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/host_test_support.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "platform/tree_removal.hpp"

namespace {

namespace ext = morvik::extensions;

struct Fixture {
  Fixture() {
    std::map<std::string, std::string> files{{"manifest.json", ext::testing::bundle_manifest()}};
    // With the manifest, the signed list and its signature: 1,021 files of 32 KiB that do not compress.
    std::mt19937 random(11);
    for (int i = 0; i < 1021; ++i) {
      std::string data(32'768, '\0');
      for (auto& c : data) c = static_cast<char>(random());
      files["files/part" + std::to_string(i) + ".bin"] = std::move(data);
    }
    bytes = ext::testing::gzip(ext::testing::tar_archive(ext::testing::signed_members(key, files)));
    if (auto read = ext::read_bundle(bytes, key.public_key(), ext::built_in_host_profile()))
      bundle = std::move(*read);
    else
      refusal = read.error().message;
  }
  ext::testing::MinisignCli key;
  std::string bytes;
  std::optional<ext::Bundle> bundle;
  std::string refusal;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void write_flushed(const std::filesystem::path& file, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
}

void flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void BM_CopyFilesFlushedIntoAFreshFolder(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.bundle) return state.SkipWithError(f.refusal.c_str());
  morvik::testing::TempDir dir;
  for (auto _ : state) {
    state.PauseTiming();
    (void)morvik::platform::remove_tree(dir / "copy");
    state.ResumeTiming();
    for (const auto& [name, data] : f.bundle->files) {
      const auto file = dir / "copy" / name;
      std::filesystem::create_directories(file.parent_path());
      write_flushed(file, data);
    }
    flush_folder(dir / "copy" / "files");
    flush_folder(dir / "copy");
  }
}

void BM_ApplyBundle(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.bundle) return state.SkipWithError(f.refusal.c_str());
  ext::testing::HostFixture host;
  const ext::Kept current{f.bundle->manifest.version, f.bundle->content_hash, f.key.public_key(),
                          static_cast<std::uint64_t>(f.bytes.size()), 1};
  for (auto _ : state)
    if (!ext::apply_bundle(*host.host, *f.bundle, f.bytes, current, std::nullopt, "Ada"))
      return state.SkipWithError("the bundle was not applied");
}

}  // namespace

BENCHMARK(BM_CopyFilesFlushedIntoAFreshFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
