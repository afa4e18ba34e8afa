/*
 * Builds the test inputs by running command-line tools on files in temporary folders and reading
 * the results back as bytes. wat is the base step, and components uses it for each core module it
 * is given as text. Components go through a cache in the build folder: a first pass queues what is
 * missing, one Node process makes it, and a last pass reads all results from the cache.
 * run_under_node takes such a component and exchanges calls and results with its script through
 * JSON files.
 */
#include "extensions-host/wasm/fixtures_test_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::wasm::testing {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::write_file;

std::vector<std::uint8_t> wat(std::string_view text, std::string_view flags) {
  morvik::testing::TempDir dir;
  write_file(dir / "module.wat", text);
  // The flags go into the command as they are, so one string may hold several options separated by
  // spaces. The file names are relative because the command runs in dir.
  morvik::testing::sh_ok("wat2wasm " + std::string(flags) + " module.wat -o module.wasm", dir.path());
  const std::string bytes = read_file(dir / "module.wasm");
  return {bytes.begin(), bytes.end()};
}

std::string extension_wit() { return read_file(morvik::testing::source_dir() / "extensions-host/wit/extension.wit"); }

std::vector<std::vector<std::uint8_t>> components(const std::vector<ComponentSource>& sources) {
  const fs::path tool = morvik::testing::source_dir() / "tests/components";
  if (!fs::exists(tool / "node_modules/@bytecodealliance/jco"))
    throw std::runtime_error("jco is not installed under tests/components (scripts/setup installs it)");
  const std::string script = read_file(tool / "make-component.mjs");
  const fs::path cache = morvik::testing::build_dir() / "component-fixtures";
  fs::create_directories(cache);
  morvik::testing::TempDir work;
  nlohmann::json jobs = nlohmann::json::array();
  std::vector<fs::path> outputs;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const auto& s = sources[i];
    const auto core = s.wat.empty() ? std::vector<std::uint8_t>() : wat(s.wat);
    const std::string wit = s.wit.empty() ? extension_wit() : s.wit;
    // The tool's script is part of the key, so editing it makes each component anew. The separator
    // is a char, which adds one real zero byte between the fields; as the string literal "\0" it
    // would add nothing.
    const std::string key =
        crypto::sha256_hex(std::string(core.begin(), core.end()) + '\0' + wit + '\0' + s.world + '\0' + script);
    const fs::path out = cache / (key + ".wasm");
    outputs.push_back(out);
    // An equal source earlier in this call is already queued though its file is not there yet. For
    // sources A, B, A only two jobs are made, but outputs still gets three entries. Queued twice,
    // both jobs would share one part file, and the second rename would find it gone. The end() - 1
    // leaves out the entry just pushed.
    if (fs::exists(out) || std::count(outputs.begin(), outputs.end() - 1, out)) continue;
    const fs::path core_file = work / ("core" + std::to_string(i) + ".wasm");
    const fs::path wit_file = work / ("world" + std::to_string(i) + ".wit");
    if (!core.empty()) write_file(core_file, std::string(core.begin(), core.end()));
    write_file(wit_file, wit);
    // Written beside the cache and renamed in, so a test process beside this one never reads half.
    const fs::path part = cache / (key + "." + std::to_string(::getpid()) + ".part");
    jobs.push_back({{"core", core.empty() ? std::string() : core_file.string()},
                    {"wit", wit_file.string()},
                    {"world", s.world},
                    {"out", part.string()},
                    {"final", out.string()}});
  }
  // With all components in the cache, Node is not started at all.
  if (!jobs.empty()) {
    write_file(work / "jobs.json", jobs.dump());
    morvik::testing::sh_ok(
        "node '" + (tool / "make-component.mjs").string() + "' '" + (work / "jobs.json").string() + "'", tool);
    // Reached only when the tool has succeeded for the whole batch, so a failed run puts nothing
    // under a final name.
    for (const auto& job : jobs) fs::rename(job["out"].get<std::string>(), job["final"].get<std::string>());
  }
  std::vector<std::vector<std::uint8_t>> out;
  // Follows outputs, not jobs, so cached, new and repeated components come back in the order of
  // sources.
  for (const auto& path : outputs) {
    const std::string bytes = read_file(path);
    out.emplace_back(bytes.begin(), bytes.end());
  }
  return out;
}

std::vector<std::uint8_t> component(std::string_view wat_text) {
  return components({ComponentSource{std::string(wat_text)}}).at(0);
}

// Rounds $heap up to the alignment, which must be a power of two: with $heap at 13 and an
// alignment of 8, (13 + 7) & -8 gives 16, and a size of 10 moves $heap to 26. If the end lies
// beyond the memory, it grows by the excess in whole pages plus one, so 10 bytes too many ask for
// 1 page.
std::string bump_allocator() {
  return R"((func (export "cabi_realloc") (param $old i32) (param $old_size i32) (param $align i32) (param $size i32)
      (result i32) (local $at i32) (local $end i32)
    (local.set $at (i32.and (i32.add (global.get $heap) (i32.sub (local.get $align) (i32.const 1)))
                            (i32.sub (i32.const 0) (local.get $align))))
    (local.set $end (i32.add (local.get $at) (local.get $size)))
    (if (i32.gt_u (local.get $end) (i32.mul (memory.size) (i32.const 65536)))
      (then (drop (memory.grow (i32.add (i32.shr_u (i32.sub (local.get $end) (i32.mul (memory.size) (i32.const 65536)))
                                                   (i32.const 16))
                                        (i32.const 1))))))
    (global.set $heap (local.get $end))
    (local.get $at)))";
}

std::string run_under_node(const std::vector<std::uint8_t>& component, const std::string& calls_json) {
  const fs::path tool = morvik::testing::source_dir() / "tests/components";
  morvik::testing::TempDir work;
  write_file(work / "component.wasm", std::string(component.begin(), component.end()));
  write_file(work / "calls.json", calls_json);
  // The script is told where to write its results, and that file's text is the answer, not the
  // command's output.
  morvik::testing::sh_ok("node '" + (tool / "run-component.mjs").string() + "' '" + (work / "component.wasm").string() +
                             "' '" + (work / "calls.json").string() + "' '" + (work / "results.json").string() + "'",
                         tool);
  return read_file(work / "results.json");
}

}  // namespace morvik::wasm::testing
