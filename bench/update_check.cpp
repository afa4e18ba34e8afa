// `brain check-updates` with a cold cache against a loopback HTTPS server playing the code host,
// against one run of /usr/bin/curl making the same request (the same arguments) in the same run:
// the check (its curl version probe, the request, the cache write and the report) should cost at
// most 1.3 curl runs. For reference, the same check with the version probe run to its end before
// the request is started. Counters: check_ms, probe_first_ms and curl_ms (medians of alternating
// runs) and the ratios of the checks to curl.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tools/quiet_run.hpp"
#include "engine/core/setup/check_updates.hpp"
#include "testsupport/https_server.hpp"
#include "testsupport/testsupport.hpp"

namespace {
namespace fs = std::filesystem;
using morvik::bench::median;
using morvik::engine::CurlTransport;
using morvik::engine::HttpReply;
using morvik::engine::TransportReadiness;

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The curl transport without its anticipation: the request starts only once the probe has ended.
class ProbeFirst final : public morvik::engine::UpdateTransport {
 public:
  explicit ProbeFirst(CurlTransport& curl) : curl_(curl) {}
  TransportReadiness transport_readiness() override { return curl_.transport_readiness(); }
  std::optional<HttpReply> fetch_release_resource(std::string_view url,
                                                  const std::optional<std::string>& token) override {
    return curl_.fetch_release_resource(url, token);
  }
  int proxy_support() const override { return curl_.proxy_support(); }

 private:
  CurlTransport& curl_;
};

void BM_CheckUpdatesColdAgainstOneCurlRun(benchmark::State& state) {
  const auto curl = morvik::engine::system_curl_path();
  if (!curl) {
    state.SkipWithError("/usr/bin/curl is not installed");
    return;
  }
  morvik::testing::TestHttpsServer https;
  https.server().Get("/repos/o/r/releases/latest", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"tag_name": "v0.4.0"})", "application/json");
  });
  https.start();
  ::setenv("CURL_CA_BUNDLE", https.ca_file().c_str(), 1);
  morvik::testing::TempDir dir;
  const fs::path repo = dir / "repo";
  fs::create_directories(repo / ".git");
  morvik::testing::write_file(repo / "tools/brain/brain-kit.json", R"({"version": "0.3.0", "repo": "o/r"})");
  const fs::path cache = repo / "tools/brain/.update-cache.json";
  std::vector<std::string> plain{curl->string()};
  for (std::string& arg : morvik::engine::build_curl_arguments(https.address("/repos/o/r/releases/latest"), false))
    plain.push_back(std::move(arg));

  const auto check = [&](bool probe_first) {
    fs::remove(cache);
    const auto start = std::chrono::steady_clock::now();
    CurlTransport transport(curl, https.address(""));
    ProbeFirst sequential(transport);
    const auto answer = morvik::engine::check_updates_command(
        {}, repo, {}, 1'800'000'000'000,
        probe_first ? static_cast<morvik::engine::UpdateTransport&>(sequential) : transport, https.address(""));
    const double ms = milliseconds_since(start);
    benchmark::DoNotOptimize(answer);
    if (!fs::exists(cache)) state.SkipWithError("the check wrote no cache");
    return ms;
  };
  std::vector<double> check_ms, probe_first_ms, curl_ms;
  for (auto _ : state) {
    curl_ms.push_back(morvik::bench::time_of(plain, repo).wall_ms);
    probe_first_ms.push_back(check(true));
    check_ms.push_back(check(false));
    state.SetIterationTime(check_ms.back() / 1000.0);
  }
  ::unsetenv("CURL_CA_BUNDLE");
  state.counters["check_ms"] = median(check_ms);
  state.counters["probe_first_ms"] = median(probe_first_ms);
  state.counters["curl_ms"] = median(curl_ms);
  state.counters["ratio"] = median(check_ms) / median(curl_ms);
  state.counters["probe_first_ratio"] = median(probe_first_ms) / median(curl_ms);
}
BENCHMARK(BM_CheckUpdatesColdAgainstOneCurlRun)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
