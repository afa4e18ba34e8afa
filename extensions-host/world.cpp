/*
 * Builds the world's tables out of component type nodes on first use and hands out const
 * references to them. make_types puts the shared types together bottom up; make_imports and
 * make_guest then take those types through world_types() and add function signatures and one-off
 * shapes such as plain strings and lists. The dependency runs one way: make_types must not call
 * any of the three public accessors, because entering a function-local static again while it is
 * being initialised is undefined. Names, their order and their shapes have to change together with
 * the WIT text.
 */
#include "extensions-host/world.hpp"

namespace morvik::extensions {
namespace {

using namespace wasm::component;
using K = ValueType::Kind;

ValueTypePtr string() { return primitive(K::string); }
ValueTypePtr optional_string() { return option_type(string()); }
ValueTypePtr strings() { return list_type(string()); }
ValueTypePtr bytes() { return list_type(primitive(K::u8)); }

// Leaves the signature empty. A non-null `type` is what tells readers of the table that the item
// is a type, so `t` must not be null here.
WorldItem type(std::string name, ValueTypePtr t) { return {std::move(name), std::move(t), {}}; }
// The null type marks the item as a function. A null `result` means the function returns nothing
// at all, as for `note` or `stop`, which differs from a result whose ok side is empty.
WorldItem func(std::string name, std::vector<std::pair<std::string, ValueTypePtr>> params, ValueTypePtr result) {
  return {std::move(name), nullptr, FuncSig{std::move(params), std::move(result)}};
}

// The order of assignments matters: a composite type takes the pointers of its parts as they are
// at that moment. If `host_error` were built before `error_cause`, its `cause` field would hold a
// null type.
WorldTypes make_types() {
  WorldTypes t;
  t.error_cause =
      enum_type({"not-granted", "outside-scope", "not-found", "refused", "timed-out", "too-large", "failed"});
  t.host_error = record_type({{"cause", t.error_cause}, {"says", string()}});
  t.action_door = variant_type({{"open", string()}, {"never", string()}});
  t.action_tool = record_type(
      {{"name", string()}, {"title", optional_string()}, {"description", string()}, {"input-schema", string()}});
  t.action_gate = enum_type({"acts", "person-taps", "person-only"});
  t.runtime_action = record_type({{"id", string()},
                                  {"plain", string()},
                                  {"palette", strings()},
                                  {"hand", t.action_door},
                                  {"talk", t.action_door},
                                  {"tool", option_type(t.action_tool)},
                                  {"gate", t.action_gate}});
  // A null payload makes a case that carries nothing: `data` stands alone, while `repository`
  // comes with a string.
  t.file_root = variant_type({{"repository", string()}, {"data", nullptr}});
  t.file_place = record_type({{"root", t.file_root}, {"path", string()}});
  // One node serves both the request and the answer, so their header lists cannot drift apart: a
  // list of (string, string) pairs, which keeps order and allows a name to occur twice.
  const auto headers = list_type(tuple_type({string(), string()}));
  t.fetch_request =
      record_type({{"method", string()}, {"url", string()}, {"headers", headers}, {"body", option_type(bytes())}});
  t.fetch_answer = record_type({{"status", primitive(K::u16)}, {"headers", headers}, {"body", bytes()}});
  t.run_request = record_type({{"program", string()}, {"args", strings()}, {"repository", string()}});
  // `code` is optional and signed, so a run may end without an exit code, and a negative one still
  // fits.
  t.run_output = record_type({{"code", option_type(primitive(K::s32))}, {"stdout", string()}, {"stderr", string()}});
  t.repository_summary = record_type({{"name", string()}, {"path", string()}, {"branch", optional_string()}});
  t.project_summary = record_type({{"name", string()}, {"repositories", list_type(t.repository_summary)}});
  t.brain_view = enum_type({"decisions", "intent", "plan", "status", "questions"});
  t.event = record_type({{"at", primitive(K::u64)},
                         {"kind", string()},
                         {"project", optional_string()},
                         {"repository", optional_string()},
                         {"session", optional_string()},
                         {"label", optional_string()},
                         {"by", optional_string()},
                         {"summary", string()},
                         {"facts", optional_string()}});
  t.requester = variant_type({{"person", nullptr}, {"agent", string()}});
  return t;
}

// Wraps an answer in a result whose error side is the shared `host_error`. With a null `ok`,
// success carries no value: `fails_with(t, nullptr)` is `result<_, host-error>` in WIT.
ValueTypePtr fails_with(const WorldTypes& t, ValueTypePtr ok) { return result_type(std::move(ok), t.host_error); }

// An interface lists the types it uses as items of its own, so `host-error` comes back in each one
// whose functions can fail. Types stand before the functions that mention them. `log` needs no
// such entry, since `note` returns nothing.
std::vector<WorldInterface> make_imports() {
  const WorldTypes& t = world_types();
  const auto error = type("host-error", t.host_error);
  return {
      {"morvik:extension/types", {type("error-cause", t.error_cause), type("host-error", t.host_error)}},
      {"morvik:extension/log", {func("note", {{"message", string()}}, nullptr)}},
      {"morvik:extension/inbox",
       {error, func("ask", {{"question", string()}, {"detail", optional_string()}}, fails_with(t, string()))}},
      {"morvik:extension/actions",
       {type("action-door", t.action_door), type("action-tool", t.action_tool), type("action-gate", t.action_gate),
        type("runtime-action", t.runtime_action), error,
        func("register", {{"action", t.runtime_action}}, fails_with(t, nullptr)),
        func("remove", {{"id", string()}}, fails_with(t, nullptr))}},
      {"morvik:extension/events",
       {error, func("subscribe", {{"kinds", strings()}}, fails_with(t, nullptr)),
        func("unsubscribe", {{"kinds", strings()}}, nullptr)}},
      {"morvik:extension/files",
       {type("file-root", t.file_root), type("file-place", t.file_place), error,
        func("read", {{"place", t.file_place}}, fails_with(t, bytes())),
        func("write", {{"place", t.file_place}, {"contents", bytes()}}, fails_with(t, nullptr)),
        func("entries", {{"place", t.file_place}}, fails_with(t, strings()))}},
      {"morvik:extension/network",
       {type("fetch-request", t.fetch_request), type("fetch-answer", t.fetch_answer), error,
        func("fetch", {{"request", t.fetch_request}}, fails_with(t, t.fetch_answer))}},
      {"morvik:extension/process",
       {type("run-request", t.run_request), type("run-output", t.run_output), error,
        func("run", {{"request", t.run_request}}, fails_with(t, t.run_output))}},
      {"morvik:extension/project",
       {type("repository-summary", t.repository_summary), type("project-summary", t.project_summary), error,
        func("projects", {}, fails_with(t, list_type(t.project_summary)))}},
      {"morvik:extension/panels",
       {error, func("post", {{"panel", string()}, {"message", string()}}, fails_with(t, nullptr))}},
      {"morvik:extension/brain",
       {type("brain-view", t.brain_view), error,
        func("read", {{"project", string()}, {"view", t.brain_view}}, fails_with(t, string()))}},
  };
}

// These are functions the program supplies and the host calls, so the signatures read the other
// way round from the imports. `stop` and `on-event` return nothing, which leaves the program no
// way to report a failure through their result.
WorldInterface make_guest() {
  const WorldTypes& t = world_types();
  return {k_guest_interface,
          {type("host-error", t.host_error), type("event", t.event), type("requester", t.requester),
           func("start", {}, fails_with(t, nullptr)), func("stop", {}, nullptr),
           func("run-action", {{"action", string()}, {"input", string()}, {"requester", t.requester}},
                fails_with(t, string())),
           func("on-event", {{"event", t.event}}, nullptr),
           func("on-panel-message", {{"panel", string()}, {"message", string()}}, fails_with(t, optional_string()))}};
}

}  // namespace

// The static is initialised once, even when several threads make the first call together, and the
// reference stays valid until static destruction. The other two tables call this function while
// being built, so callers may ask for the three in any order.
const WorldTypes& world_types() {
  static const WorldTypes types = make_types();
  return types;
}

const std::vector<WorldInterface>& world_imports() {
  static const std::vector<WorldInterface> imports = make_imports();
  return imports;
}

const WorldInterface& world_guest() {
  static const WorldInterface guest = make_guest();
  return guest;
}

}  // namespace morvik::extensions
