#pragma once
// The baseline of the extension-call benchmark: a core module run by wabt's interpreter as it
// comes, with no rewrite, no fuel, no epoch and no limiter. A C++17 unit of its own, since wabt's
// interpreter headers compile as C++17 only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvik::bench {

class PlainModule {
 public:
  // Instantiates `wasm` (a module without imports); throws when it cannot.
  explicit PlainModule(const std::vector<std::uint8_t>& wasm);
  ~PlainModule();
  // Calls the export `name` with one i32 through wabt's Func::Call; its one i64 result.
  std::uint64_t call(const std::string& name, std::uint32_t arg);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik::bench
