// Feeds arbitrary bytes to the readers of a plan's files, which agents and people write by hand.
// Nothing may crash; every task and reference names a line of the text, in increasing order, and a
// mock page's title is never empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text/lines.hpp"
#include "ide/plan/plan_documents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvik::ide;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t lines = text::split_lines(bytes).size();
  std::uint64_t last = 0;
  for (const PlanTask& task : parse_plan_tasks(bytes)) {
    if (task.line <= last || task.line > lines) std::abort();
    last = task.line;
  }
  last = 0;
  for (const PlanReference& ref : parse_plan_references(bytes)) {
    if (ref.line <= last || ref.line > lines) std::abort();
    if (ref.kind == "note" && (ref.target || ref.note)) std::abort();
    last = ref.line;
  }
  if (const auto title = html_page_title(bytes); title && title->empty()) std::abort();
  (void)title_from_name(bytes);
  return 0;
}
