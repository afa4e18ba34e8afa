// Feeds arbitrary bytes to the reader of the kit engines' answers as if an engine had printed them,
// on standard output and on standard error. Whatever the bytes: a text that reads reads the same
// again once written back; every translator answers, and an answer that could not run carries an
// error and no result while any other carries a result. A crash, a hang or a sanitizer report is a
// fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/node-bridge/oracle_answers.hpp"
#include "engine/node-bridge/sorted_json.hpp"

namespace {

morvik::engine::OperationOutcome verdict_of(const nlohmann::json& report) {
  return {.summary = report.dump(), .result = morvik::engine::CheckResult{.detail = report}};
}

void check_shape(const morvik::engine::OperationOutcome& answer) {
  using morvik::engine::EngineOutcome;
  if (answer.outcome == EngineOutcome::CouldNotRun && !answer.error) __builtin_trap();
  if (answer.outcome != EngineOutcome::CouldNotRun && !answer.result) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::engine;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first line is standard error, the rest standard output.
  const auto feed = bytes.find('\n');
  const std::string_view err = feed == std::string_view::npos ? std::string_view() : bytes.substr(0, feed);
  const std::string_view out = feed == std::string_view::npos ? bytes : bytes.substr(feed + 1);

  if (const auto value = parse_sorted_json_text(out)) {
    const auto again = parse_sorted_json_text(value->dump());
    if (!again || *again != *value) __builtin_trap();
    (void)json_at(*value, std::string_view(err));
  }
  check_shape(read_status_answer(out, err));
  check_shape(read_decisions_answer(out, err, size % 2 == 0));
  check_shape(read_check_answer(out, err, verdict_of));
  for (const int code : {0, 3, 5, 1}) check_shape(read_capture_answer(code, out, err));
  return 0;
}
