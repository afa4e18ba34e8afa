// Reading web addresses: 100,000 ASCII addresses of the kinds extensions ask for (hosts with and
// without ports, paths with dot segments, queries, IPv4 and IPv6 hosts), read by our parser and
// written back. The baseline in the same run is libcurl's `curl_url_set` on the same list, with a
// fresh handle per address as a fetch would make.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <random>
#include <string>
#include <vector>

#include "common/net/url.hpp"

namespace {

const std::vector<std::string>& addresses() {
  static const std::vector<std::string> list = [] {
    const std::vector<std::string> hosts = {"api.example.org",   "EXAMPLE.com", "a.b.c.example.net:8443",
                                            "127.0.0.1:8080",    "[::1]:3000",  "user:secret@files.example.org",
                                            "cdn.example.io:443"};
    const std::vector<std::string> paths = {"/",
                                            "/v1/items/42",
                                            "/a/./b/../c/index.html",
                                            "/search?q=rust+wasm&page=2",
                                            "/files/report%20final.pdf#page=3",
                                            "/x/y/z?a=1&b=2&c=3"};
    std::mt19937 random(100'000);
    std::vector<std::string> out;
    out.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
      out.push_back(std::string(random() % 2 ? "https://" : "http://") + hosts[random() % hosts.size()] +
                    paths[random() % paths.size()] + std::to_string(i));
    }
    return out;
  }();
  return list;
}

void BM_CurlUrlSet(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& address : addresses()) {
      CURLU* url = curl_url();
      benchmark::DoNotOptimize(curl_url_set(url, CURLUPART_URL, address.c_str(), 0));
      char* written = nullptr;
      if (curl_url_get(url, CURLUPART_URL, &written, 0) == CURLUE_OK) curl_free(written);
      curl_url_cleanup(url);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

void BM_ParseUrl(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& address : addresses()) {
      const auto url = morvik::net::parse_url(address);
      benchmark::DoNotOptimize(url ? url->href() : std::string());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * addresses().size()));
}

BENCHMARK(BM_CurlUrlSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUrl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
