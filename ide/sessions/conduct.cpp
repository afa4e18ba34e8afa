/*
 * Converts the conduct settings between JSON text, a plain Conduct value and the shared store.
 * Loading takes the file's bytes through a UTF-8 check and the parser into the store's two locked
 * members, and turns a failure on the way into the store's `problem` sentence instead of an error.
 * Saving goes the other way: it copies both members out under their locks, then writes the copy
 * with no lock of its own held.
 */
#include "ide/sessions/conduct.hpp"

#include <algorithm>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

const json::Record<Pause>& json_codec(json::Tag<Pause>) {
  // Built once, on the first call, so the reference handed out stays good for the rest of the run.
  static const auto codec = json::record<Pause>("Pause").field("at", &Pause::at).field("by", &Pause::by).array_form();
  return codec;
}

const json::Record<Conduct>& json_codec(json::Tag<Conduct>) {
  static const auto codec = json::record<Conduct>("Conduct")
                                .field("paused", &Conduct::paused, json::defaulted)
                                .field("quiet", &Conduct::quiet, json::defaulted);
  return codec;
}

std::expected<Conduct, std::string> parse_conduct(std::string_view text) {
  auto conduct = json::read_text<Conduct>(text);
  if (!conduct) return std::unexpected(std::move(conduct.error()));
  // Held as a set: in name order, each name once.
  std::sort(conduct->quiet.begin(), conduct->quiet.end());
  // std::unique drops only equal neighbours, so the sort has to come first: "b", "a", "b" sorts to
  // "a", "b", "b" and ends as "a", "b".
  conduct->quiet.erase(std::unique(conduct->quiet.begin(), conduct->quiet.end()), conduct->quiet.end());
  return std::move(*conduct);
}

// Drops the reader's sentence; load_conduct calls parse_conduct itself because it has to report
// that sentence.
Conduct read_conduct(std::string_view text) { return parse_conduct(text).value_or(Conduct{}); }

std::shared_ptr<ConductStore> load_conduct(const std::filesystem::path& file) {
  auto store = std::make_shared<ConductStore>();
  store->file = file;
  auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
  std::optional<std::string> fault;
  std::expected<Conduct, std::string> conduct = Conduct{};
  if (!bytes) {
    // A file that isn't there is no fault: the store comes back empty and `problem` stays unset.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return store;
    fault = bytes.error().reason;
  } else if (!text::is_valid_utf8(*bytes)) {
    fault = "it is not UTF-8 text";
  } else if (conduct = parse_conduct(*bytes); !conduct) {
    fault = conduct.error();
  }
  // Whether or not the file can be moved away, the store is returned empty; only the sentence
  // differs.
  if (fault) {
    const std::string shown = text::lossy_utf8(file.native());
    if (auto aside = fs::set_aside(file)) {
      store->problem = shown + " could not be read (" + *fault + "); it is kept as " +
                       text::lossy_utf8(aside->native()) +
                       ", and no team counts as paused until the person pauses it again.";
    } else {
      store->problem = shown + " could not be read (" + *fault + ") nor set aside (" +
                       text::os_error_text(aside.error()) +
                       "); no team counts as paused until the person pauses it again.";
    }
    return store;
  }
  **store->paused.lock() = std::move(conduct->paused);
  **store->quiet.lock() = std::set<std::string>(conduct->quiet.begin(), conduct->quiet.end());
  return store;
}

std::expected<void, std::string> save_conduct(ConductStore& store) {
  Conduct conduct;
  {
    // Each lock lives in its own block, so the two are not held together and neither is held
    // during the slow file write. The caller's hold on `changing` is what keeps the two copies
    // from belonging to different changes.
    auto paused = store.paused.lock();
    if (!paused) return std::unexpected(std::string("the conduct is unavailable"));
    conduct.paused = **paused;
  }
  {
    auto quiet = store.quiet.lock();
    if (!quiet) return std::unexpected(std::string("the conduct is unavailable"));
    // A std::set is already in order and free of repeats, which is what Conduct asks of `quiet`.
    conduct.quiet.assign((*quiet)->begin(), (*quiet)->end());
  }
  auto written = fs::write_file_atomic(store.file, json::write_text(conduct, json::Layout::pretty) + "\n");
  if (written) return {};
  const auto& failure = written.error();
  // A folder that can't be made is named by the path in the failure; the other failed steps name
  // the store's own file.
  if (failure.step == fs::AtomicWriteError::Step::make_folder) {
    return std::unexpected("could not create " + text::lossy_utf8(failure.path.native()) + " (" +
                           text::os_error_text(failure.error) + ")");
  }
  return std::unexpected("could not write " + text::lossy_utf8(store.file.native()) + " (" +
                         text::os_error_text(failure.error) + ")");
}

}  // namespace morvik::ide
