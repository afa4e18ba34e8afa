#pragma once
// For tests only: runs one Node script over a corpus fed through standard input and gives its
// standard output, so a test can hold the engine's answers beside JavaScript's own.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/unicode.hpp"
#include "engine/core/js/js_text.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::testing {

inline bool node_available() { return morvik::testing::sh("command -v node >/dev/null").status == 0; }

// Writes `script` and `input` to a temporary folder and runs `node script.js < input`.
inline std::string run_node(std::string_view script, std::string_view input) {
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "script.js", script);
  morvik::testing::write_file(dir / "input.txt", input);
  const auto r = morvik::testing::sh("node script.js < input.txt 2>/dev/null", dir.path());
  if (r.status != 0) ADD_FAILURE() << "node exited with " << r.status;
  return r.output;
}

// Short texts drawn from characters where JavaScript's rules and naive ones part: every JavaScript
// white-space character and the near misses (U+0085, U+180E, U+200B), characters above U+FFFF
// beside U+E000–U+FFFF, and plain letters. Deterministic for a seed.
inline std::vector<std::string> js_text_corpus(unsigned seed, std::size_t count) {
  static constexpr char32_t pool[] = {
      U'a',   U'b',   U'Z',   U'0',   U' ',   U'\t',   U'\n',   U'\v',   U'\f',    U'\r',  0x00A0, 0x1680, 0x2000,
      0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F,  0x3000,  0xFEFF,  0x0085,   0x180E, 0x200B, 0x00E9, 0x4E2D,
      0xD7FF, 0xE000, 0xFF61, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x1D11E, 0x10FFFF, U'~',   U'"',   U'\\'};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> length(0, 8);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
  std::vector<std::string> corpus = {"", " ", "\xEF\xBB\xBF"};
  while (corpus.size() < count) {
    std::string sample;
    for (std::size_t n = length(rng); n > 0; --n) text::append_utf8(sample, pool[pick(rng)]);
    corpus.push_back(std::move(sample));
  }
  return corpus;
}

// One JSON string literal per line, for a Node script to JSON.parse.
inline std::string json_lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    push_json_string(out, t);
    out.push_back('\n');
  }
  return out;
}

// The Node script prelude that reads those lines into `lines`.
inline constexpr std::string_view k_read_json_lines =
    "const lines = require('fs').readFileSync(0, 'utf8').split('\\n').filter(l => l.length).map(l => JSON.parse(l));\n";

}  // namespace morvik::engine::testing

// Skips the current test when Node is not installed.
#define MORVIK_REQUIRE_NODE()                                                                  \
  do {                                                                                         \
    if (!::morvik::engine::testing::node_available()) GTEST_SKIP() << "node is not installed"; \
  } while (0)
