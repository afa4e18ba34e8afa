#pragma once
// Going back to a checkpoint: every folder of the checkpoint returns to its branch, its HEAD commit,
// its whole working tree (untracked files included, ignored files kept) and its index with what was
// staged (where the checkpoint kept a tree of it), after an automatic checkpoint of the present, the
// undo point, so that going back can itself be undone, staged versions too.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/json/fwd.hpp"

namespace morvik::ide {

struct LandingContext;

struct RewindAnswer {
  std::string undo;                   // the undo point's id
  std::vector<std::string> restored;  // entry paths brought back, in the checkpoint's order
  std::vector<std::string> skipped;   // one note per entry not brought back
  bool operator==(const RewindAnswer&) const = default;
};
const json::Record<RewindAnswer>& json_codec(json::Tag<RewindAnswer>);

// The undo point's label for going back to a checkpoint labelled `label`: the base is the label
// with every "Before going back to “…”" / "Before undoing the return to “…”" wrapping taken off;
// an automatic checkpoint that is itself an undo point gives "Before undoing the return to “{base}”",
// any other "Before going back to “{base}”". Pure.
std::string undo_label(std::string_view label, bool automatic);

// Goes back to the project's checkpoint `id`. Fails, with nothing
// changed, with "There is no checkpoint {id} in "{project}".", "Stop {labels} first: …" while live
// sessions work in its folders, or the undo point's failure. Once the undo point is taken it always
// answers; an entry that cannot be brought back is noted in `skipped`: a folder that is gone, a
// folder the undo point did not snapshot (its uncommitted work would be lost), or the git run that
// failed. A branch tip the rewind moves keeps a ref under refs/morvik/rewound/; a checkpoint taken
// on a detached HEAD is checked out detached. Then the project's open rewind cards are answered and
// their agents told. Blocks while git runs.
std::expected<RewindAnswer, std::string> checkpoint_rewind(LandingContext& landing, std::string_view project,
                                                           std::string_view id, const Clock& clock = real_clock());

}  // namespace morvik::ide
