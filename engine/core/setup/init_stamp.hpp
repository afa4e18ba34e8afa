#pragma once
// The install stamp at `brain init`: the kit's own fields proposed and merged into the stamp under
// the re-initialisation rule of each field's owner, the recorded version advanced only when the
// bytes on disk prove the kit's engine files are this kit's, and the row the run reports for it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/writes/stamp_write.hpp"

namespace morvik::engine {

struct StampDetails {
  std::vector<std::string> populated, refreshed, preserved;
  std::vector<std::string> missing;  // kit engine files not on disk as this kit's
  bool advance = false;
  bool held = false;
};

// One write of a `brain init` run: a planted kit file or the stamp.
struct WriteRow {
  std::string target;
  std::string custody = "kit";
  std::string write_class = "kit-owned-replacement";
  std::optional<std::string> refusal;
  std::optional<StampDetails> stamp;
  bool attempted = false;
  std::string status;  // "succeeded", "pending", "not-attempted", "refused" or "failed"
  bool updated = false;
};

// The combiner of the stamp's `files` map at init: the map already there, with each measured
// (name, digest) pair set only when it is a pair the kit ships; nothing for any other field.
StampCombiner stamp_files_replacer(const JsValue& measured);

// Brings the stamp under `target` up to this kit after planting. `created_tools` are the names under
// tools/brain/ the planting created (or would create, in a dry run); `stamp_planted` says the stamp
// itself was among them.
WriteRow write_init_stamp(const std::filesystem::path& target, const std::string& now, bool dry_run,
                          const std::vector<std::string>& created_tools, bool stamp_planted);

}  // namespace morvik::engine
