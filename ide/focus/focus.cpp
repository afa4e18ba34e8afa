/*
 * Turns a focus into JSON and back through one codec, and records what the window sends. The
 * `focus_set` command reads its arguments with that codec and passes the focus to `record_focus`,
 * which overwrites `mode` and `at` from the set-aside projects and the clock before it replaces
 * the slot's content.
 */
#include "ide/focus/focus.hpp"

#include <chrono>
#include <set>
#include <string_view>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/command/registry.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

// A focus as the interface sends it: every member optional, unknown ones passed over, a repeated
// one refused; `mode` must be text and `at` a whole number from 0 when given, though both are
// replaced when the focus is recorded.
struct FocusCodec {
  using value_type = Focus;
  // Members are stored as they are met, so after a failure `out` may hold the ones read before it.
  bool read(const json::Value& v, json::Reader& r, Focus& out) const {
    if (!v.is_object()) return r.invalid_type(v, "struct Focus");
    // Keys are noted before they are recognised, so a repeated unknown member such as
    // {"x":1,"x":2} is refused too. The views point into `v`, which outlives the set.
    std::set<std::string_view> seen;
    for (const auto& member : v.object_members()) {
      if (!seen.insert(member.key).second) return r.fail("duplicate field `" + std::string(member.key) + "`");
      const json::Value& value = member.value;
      if (member.key == "project") {
        if (!json::read(value, r, out.project)) return false;
      } else if (member.key == "room") {
        if (!json::read(value, r, out.room)) return false;
      } else if (member.key == "root") {
        if (!json::read(value, r, out.root)) return false;
      } else if (member.key == "file") {
        if (!json::read(value, r, out.file)) return false;
      } else if (member.key == "mode") {
        if (!json::read(value, r, out.mode)) return false;
      } else if (member.key == "at") {
        if (!json::read(value, r, out.at)) return false;
      }
    }
    return true;
  }
  // Writes all six members in a fixed order whether or not they are set, so equal focuses give
  // equal text.
  void write(json::Writer& w, const Focus& focus) const {
    w.begin_object();
    const auto text = [&](std::string_view key, const std::optional<std::string>& value) {
      w.key(key);
      json::write(w, value);
    };
    text("project", focus.project);
    w.key("mode");
    w.string(focus.mode);
    text("room", focus.room);
    text("root", focus.root);
    text("file", focus.file);
    w.key("at");
    json::write(w, focus.at);
    w.end_object();
  }
};

const FocusCodec& json_codec(json::Tag<Focus>) {
  static const FocusCodec codec;
  return codec;
}

std::string write_focus(const Focus& focus) { return json::write_text(json_codec(json::Tag<Focus>{}), focus); }

std::expected<Focus, std::string> read_focus(std::string_view text) {
  return json::read_text(json_codec(json::Tag<Focus>{}), text);
}

void record_focus(FocusSlot& slot, SetAsideState& set_aside, Focus focus, std::uint64_t now) {
  bool plain = false;
  if (focus.project) {
    // With no project, or when this lock cannot be had, the mode stays "orchestrated". The lock is
    // released at the end of this statement, so it is never held together with the slot's.
    if (auto projects = set_aside.plain.lock()) plain = (**projects).contains(*focus.project);
  }
  focus.mode = plain ? "plain" : "orchestrated";
  focus.at = now;
  // One assignment replaces everything, so a room or file from the earlier focus cannot linger
  // beside a new project.
  if (auto held = slot.lock()) **held = std::move(focus);
}

namespace {

struct FocusArgs {
  Focus focus;
};
const json::Record<FocusArgs>& json_codec(json::Tag<FocusArgs>) {
  static const auto codec = json::Record<FocusArgs>("FocusSetArgs").field("focus", &FocusArgs::focus);
  return codec;
}

std::uint64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
  // number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

void register_focus_commands(CommandRegistry& commands) {
  commands.add("focus_set",
               [](const FocusArgs& a, CommandContext& ctx) -> std::expected<void, std::string> {
                 auto slot = ctx.state<FocusSlot>();
                 auto set_aside = ctx.state<SetAsideState>();
                 // Both states must be registered before the command can work; until then the
                 // caller gets a refusal and nothing is recorded.
                 if (!slot || !set_aside) return std::unexpected(std::string(k_not_built_yet));
                 record_focus(*slot, *set_aside, a.focus, seconds_now());
                 return {};
               },
               {.work = Work::at_once});
}

}  // namespace morvik::ide
