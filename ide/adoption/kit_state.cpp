/*
 * Gathers what is known of the kit's engine into one KitState: run times from the use log, version
 * and source from the engine's own answer, and the last refresh from a journal in the kit folder.
 * The log is read first and does not depend on an engine; the other two are read only when one is
 * found. A source that is missing or unreadable leaves its fields empty and raises no error, so
 * the caller gets a state in each of these cases.
 */
#include "ide/adoption/kit_state.hpp"

#include <algorithm>
#include <map>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/kit_cli/engine_runner.hpp"

namespace morvik::ide {

const json::Record<EngineTiming>& json_codec(json::Tag<EngineTiming>) {
  static const auto codec = json::record<EngineTiming>("EngineTiming")
                                .field("engine", &EngineTiming::engine)
                                .field("runs", &EngineTiming::runs)
                                .field("medianMs", &EngineTiming::median_ms)
                                .field("slowestMs", &EngineTiming::slowest_ms);
  return codec;
}

// The keys are what readers of the written JSON look up. An empty optional is written as null,
// with its key kept.
const json::Record<KitState>& json_codec(json::Tag<KitState>) {
  static const auto codec = json::record<KitState>("KitState")
                                .field("carried", &KitState::carried)
                                .field("version", &KitState::version, json::optional)
                                .field("source", &KitState::source, json::optional)
                                .field("since", &KitState::since, json::optional)
                                .field("refreshed", &KitState::refreshed, json::optional)
                                .field("timings", &KitState::timings)
                                .field("journal", &KitState::journal, json::optional);
  return codec;
}

namespace {

// One line of the use log. The timings use only `engine`, `ms` and `ok`.
struct Run {
  std::uint64_t at = 0;
  std::string engine;
  std::string repository;
  std::uint64_t ms = 0;
  bool ok = false;
};
const json::Record<Run>& json_codec(json::Tag<Run>) {
  static const auto codec = json::record<Run>("Run")
                                .field("at", &Run::at)
                                .field("engine", &Run::engine)
                                .field("repository", &Run::repository)
                                .field("ms", &Run::ms)
                                .field("ok", &Run::ok);
  return codec;
}

// 16 MiB, the read limit for both the use log and the refresh journal.
constexpr std::uint64_t k_log_limit = 16ull << 20;

// Groups the successful runs by engine and reduces each group to a count, a median and a maximum.
// The map keeps its keys sorted, so the result comes out in order of engine name.
std::vector<EngineTiming> timings_of(const std::filesystem::path& log) {
  auto bytes = fs::read_state_bytes(log, k_log_limit);
  if (!bytes) return {};
  std::map<std::string, std::vector<std::uint64_t>> by_engine;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Without a newline the rest of the text is the last line and `rest` becomes empty, which ends
    // the loop. A final line that was not closed is therefore still read.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto run = json::read_text<Run>(line);
    // A line that does not parse is passed over, so one damaged entry does not lose the others.
    if (!run) continue;
    // The entry is made before `ok` is looked at, so an engine that only ever failed has an empty
    // list here. The empty check below must stay, since the median and `back()` need at least one
    // value.
    auto& times = by_engine[run->engine];
    if (run->ok) times.push_back(run->ms);
  }
  std::vector<EngineTiming> timings;
  for (auto& [engine, times] : by_engine) {
    if (times.empty()) continue;
    std::ranges::sort(times);
    // Needs the sorted list. With 10, 20, 30 the index is 3 / 2 = 1 and the median 20; with 10,
    // 20, 30, 40 it is 2 and the median 30. The last value is the slowest.
    timings.push_back({engine, times.size(), times[times.size() / 2], times.back()});
  }
  return timings;
}

// A member that is missing or is not a string gives none, so a number is never turned into text.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->string());
}

}  // namespace

KitState read_kit_state(const std::optional<std::filesystem::path>& log,
                        const std::optional<std::filesystem::path>& kit) {
  KitState state;
  if (log) {
    state.timings = timings_of(*log);
    state.journal = text::lossy_utf8(log->native());
  }
  // Without an engine the state returns with timings and journal alone; the refresh journal is not
  // read even when `kit` is given.
  if (!find_kit_engine()) return state;
  state.carried = true;
  // The question is about the engine itself, so it is given the temporary directory and no
  // repository. `identity` must outlive the loop below, which holds pointers into it.
  const Envelope identity =
      run_kit_engine(std::filesystem::temp_directory_path().string(), kit_request::EngineIdentity{}, {});
  // The identity's result names them; the native engine says them in the envelope's own `engine`.
  for (const json::Raw* said : {identity.result ? &*identity.result : nullptr, &identity.engine}) {
    // Each field is filled once, the result first. If the result gives only a version, the
    // envelope's `engine` can still supply the source.
    if (!said || (state.version && state.source)) continue;
    if (auto doc = json::parse(said->text); doc && doc->root().is_object()) {
      if (!state.version) state.version = string_member(doc->root(), "declaredVersion");
      if (!state.source) state.source = string_member(doc->root(), "contentIdentity");
    }
  }
  if (kit) {
    auto bytes = fs::read_file(*kit / "kit-refreshes.json", k_log_limit);
    if (bytes)
      if (auto doc = json::parse(*bytes, json::Keys::last_wins); doc && doc->root().is_object())
        if (const json::Value* refreshes = doc->root().find("refreshes"); refreshes && refreshes->is_array())
          if (const auto items = refreshes->elements(); !items.empty()) {
            // The last entry is written back to JSON text because `refreshed` holds raw JSON, so
            // its members pass through without being interpreted here.
            json::Writer w;
            w.value(items.back());
            state.refreshed.text = w.take();
          }
  }
  return state;
}

}  // namespace morvik::ide
