/*
 * Records what a host asks of its services, writes extension folders for it to load, and lets
 * tests call host functions without a guest. The recorded calls sit behind one mutex, so a test
 * thread can read or wait for what another thread caused. A guest travels from guest_wat through
 * guest_components into the bytes that install writes, and install has to finish before the test
 * loads that id. ProgramFixture takes the other path: it links the host functions to a state of
 * its own and calls them with lifted values.
 */
#include "extensions-host/host_test_support.hpp"

#include "common/crypto/sha256.hpp"
#include "extensions-host/guest_calls.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"
#include "extensions-host/world.hpp"
#include "extensions-model/validation/host_profile.hpp"

namespace morvik::extensions::testing {

using morvik::testing::write_file;

void RecordingServices::post_event(HostEvent event) {
  {
    // The lock ends with this block, before the notify, so a woken wait_for can take the mutex at
    // once. The change itself must stay under the lock, or a waiter could miss it between its
    // check and its sleep.
    std::lock_guard lock(mutex_);
    calls_.events.push_back(std::move(event));
  }
  changed_.notify_all();
}

void RecordingServices::report_failure(const std::string& extension, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    calls_.failures.emplace_back(extension, reason);
  }
  changed_.notify_all();
}

// Accepts every record, since an empty optional means no objection. Two records with one id are
// both kept: action_owner then names the earlier one's extension, and remove_action erases both.
std::optional<std::string> RecordingServices::register_action(ExtensionActionRecord record) {
  std::lock_guard lock(mutex_);
  calls_.registered.push_back(std::move(record));
  return std::nullopt;
}

void RecordingServices::remove_action(const std::string& action_id) {
  std::lock_guard lock(mutex_);
  // Noted even when no registered record has this id.
  calls_.removed_actions.push_back(action_id);
  std::erase_if(calls_.registered, [&](const ExtensionActionRecord& r) { return r.id == action_id; });
}

std::optional<std::string> RecordingServices::action_owner(const std::string& action_id) {
  std::lock_guard lock(mutex_);
  for (const auto& r : calls_.registered) {
    if (r.id == action_id) return r.extension;
  }
  return std::nullopt;
}

std::expected<ProcessOutput, HostError> RecordingServices::run_process(ProcessRequest request) {
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, because on_process still needs the request below.
    calls_.processes.push_back(request);
  }
  // Called without the lock, so the callback may use calls() or the setters; the mutex is not
  // recursive. The callback is also read without the lock, so set it before a program can reach
  // it.
  if (on_process) return on_process(request);
  return std::unexpected(HostError{ErrorCause::refused, "no programs"});
}

std::vector<ProjectSummary> RecordingServices::list_projects() {
  std::lock_guard lock(mutex_);
  return projects_;
}

std::optional<std::string> RecordingServices::folder_writer(const std::filesystem::path& repository) {
  std::lock_guard lock(mutex_);
  // Paths match by their elements, with no look at the disk: a writer set for /a/b is not found
  // for /a/b/c or for /a/b/ with its trailing slash.
  const auto found = writers_.find(repository);
  if (found == writers_.end()) return std::nullopt;
  return found->second;
}

void RecordingServices::set_projects(std::vector<ProjectSummary> projects) {
  std::lock_guard lock(mutex_);
  projects_ = std::move(projects);
}

void RecordingServices::set_writer(const std::filesystem::path& folder, std::string session) {
  std::lock_guard lock(mutex_);
  writers_[folder] = std::move(session);
}

void RecordingServices::remove_extension_actions(const std::string& extension) {
  std::lock_guard lock(mutex_);
  calls_.removed_extensions.push_back(extension);
}

std::expected<std::string, std::string> RecordingServices::inbox_ask(const std::string& extension, const std::string&,
                                                                     const std::string& question,
                                                                     const std::optional<std::string>& detail) {
  {
    // Question and detail are pushed under one lock, so the same index in both lists belongs to
    // one call.
    std::lock_guard lock(mutex_);
    calls_.questions.push_back(question);
    calls_.details.push_back(detail);
  }
  // Notified before on_ask runs, because on_ask may block: a test can wait for the question to
  // arrive while its answer is still pending.
  changed_.notify_all();
  if (on_ask) return on_ask(question);
  return std::unexpected(extension +
                         " wanted to ask you something and this IDE cannot put its question to you yet. Nothing was "
                         "done, and nothing was decided for you.");
}

// Returns a copy, so a test can inspect it while programs go on adding calls.
RecordingServices::Calls RecordingServices::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// The condition runs with the mutex held, so it must look only at its argument; calling calls()
// from it would lock the mutex twice. It is checked at the start, after a notify from post_event,
// report_failure or inbox_ask, and a last time at the limit, whose result is returned.
bool RecordingServices::wait_for(const std::function<bool(const Calls&)>& holds, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holds(calls_); });
}

// The initializer uses dir and services, which must therefore stay declared before host in the
// struct.
HostFixture::HostFixture(HostLimits limits)
    : host(std::make_shared<ExtensionHost>(dir / "extensions", built_in_host_profile(), services, limits)) {}

// Both JSON arguments are pasted in as they are, and id and name are not escaped, so they must
// already be valid inside JSON text.
void HostFixture::install(const std::string& id, const std::string& name, const std::vector<std::uint8_t>& component,
                          const std::string& grants_json, const std::string& actions_json,
                          const std::string& kept_publisher) {
  const std::string bytes(component.begin(), component.end());
  // Taken over the same bytes that become program.wasm, so the hash in choices.json and kept.json
  // agrees with the file.
  const std::string hash = "sha256:" + crypto::sha256_hex(bytes);
  // The publisher is the id up to its first dot: pub.calm gives pub, and an id without a dot is
  // used whole.
  write_file(folder(id) / "manifest.json", R"({"id":")" + id + R"(","name":")" + name + R"(","publisher":")" +
                                               id.substr(0, id.find('.')) +
                                               R"(","version":"1.0.0","ide_api":"^0.1","kind":["program"],)"
                                               R"("entry":"program.wasm","permissions":)" +
                                               grants_json + R"(,"contributes":{"actions":)" + actions_json + "}}");
  // The grants repeat the manifest's permissions word for word, so whatever the program requests
  // it is also granted.
  write_file(folder(id) / "choices.json", R"({"enabled":true,"granted":)" + grants_json +
                                              R"(,"grantedAt":0,"grantedBy":"Ada","contentHash":")" + hash + R"("})");
  write_file(folder(id) / "files" / "program.wasm", bytes);
  if (!kept_publisher.empty()) {
    write_file(folder(id) / "kept.json", R"({"current":{"version":"1.0.0","contentHash":")" + hash +
                                             R"(","publisherKey":")" + kept_publisher + R"(","size":)" +
                                             std::to_string(bytes.size()) + R"(,"at":0},"previous":null})");
  }
}

std::string HostFixture::log(const std::string& id) const {
  const auto file = folder(id) / "log.txt";
  return std::filesystem::exists(file) ? morvik::testing::read_file(file) : std::string();
}

std::string guest_wat(const Guest& g) {
  // For exports that must leave an i32, where an empty body would not validate. The stop has no
  // result, so its empty body is pasted in unchanged.
  const auto or_default = [](const std::string& part, const std::string& fallback) {
    return part.empty() ? fallback : part;
  };
  // Extra imports come before the memory because the text format wants imports ahead of
  // definitions. The helpers share one result area at 1024, below the heap's start at 4096, so
  // each result overwrites the last. An error with cause 3, text 80 and length 6 stores 1 at 1024,
  // 3 at 1028, 80 at 1032 and 6 at 1036, which reads back as "no key".
  return R"((module
  (import "morvik:extension/log" "note" (func $note (param i32 i32)))
  )" + g.imports +
         "\n  " + g.memory + R"(
  (global $heap (mut i32) (i32.const 4096))
  (data (i32.const 64) "done")
  (data (i32.const 80) "no key")
  (func $ok_unit (result i32) (i32.store (i32.const 1024) (i32.const 0)) (i32.store (i32.const 1028) (i32.const 0)) (i32.const 1024))
  (func $err (param $cause i32) (param $says i32) (param $len i32) (result i32)
    (i32.store8 (i32.const 1024) (i32.const 1))
    (i32.store8 (i32.const 1028) (local.get $cause))
    (i32.store (i32.const 1032) (local.get $says))
    (i32.store (i32.const 1036) (local.get $len))
    (i32.const 1024))
  (func $ok_text (param $text i32) (param $len i32) (result i32)
    (i32.store8 (i32.const 1024) (i32.const 0))
    (i32.store (i32.const 1028) (local.get $text))
    (i32.store (i32.const 1032) (local.get $len))
    (i32.const 1024))
  )" +
         (g.realloc.empty()
              ? wasm::testing::bump_allocator()
              : "(func (export \"cabi_realloc\") (param $old i32) (param $old_size i32) (param $align i32) "
                "(param $size i32) (result i32) " +
                    g.realloc + ")") +
         R"(
  (func (export "morvik:extension/guest#start") (result i32) )" +
         or_default(g.start, "(call $ok_unit)") + R"()
  (func (export "morvik:extension/guest#stop") )" +
         g.stop + R"()
  (func (export "morvik:extension/guest#run-action") (param $action i32) (param $action_len i32) (param $input i32)
      (param $input_len i32) (param $who i32) (param $agent i32) (param $agent_len i32) (result i32) )" +
         or_default(g.run_action, "(call $ok_text (i32.const 64) (i32.const 4))") + R"()
  (func (export "morvik:extension/guest#on-event") (param i32))
  (func (export "morvik:extension/guest#on-panel-message") (param i32 i32 i32 i32) (result i32) (call $ok_unit))
  )" + g.extra +
         "\n)";
}

// Callers pick a component by its guest's position in the list.
std::vector<std::vector<std::uint8_t>> guest_components(const std::vector<Guest>& guests) {
  std::vector<wasm::testing::ComponentSource> sources;
  for (const auto& g : guests) sources.push_back({guest_wat(g)});
  return wasm::testing::components(sources);
}

ProgramFixture::ProgramFixture(HostFixture& fixture, Permissions grants) {
  state.id = "pub.tool";
  state.name = "Tool";
  state.host = fixture.host;
  state.manifest.id = state.id;
  state.manifest.name = state.name;
  state.grants = std::move(grants);
  state.folder = fixture.folder(state.id);
  // No install happens for this program, so its folder has to be made here.
  std::filesystem::create_directories(state.folder);
  // The receiver and marker_sender end with this constructor: nothing serves requests sent through
  // the record, and host functions run on the test's own thread.
  auto [requests, receiver] = sync::Channel<ProgramRequest>::bounded(1);
  auto [marker_sender, marker] = sync::Channel<std::monostate>::unbounded();
  record = std::make_shared<RunningExtension>(requests, state.id, state.name, state.turned_off, marker);
  state.handle = record;
}

std::expected<std::optional<wasm::component::Value>, std::string> ProgramFixture::call(
    const std::string& interface, const std::string& function, std::vector<wasm::component::Value> args) {
  // Linked anew for each call, so a test can change the state's grants between two calls.
  auto linker = link_program_interfaces(state);
  if (!linker) return std::unexpected(linker.error());
  auto answer = linker->instances().at(interface).functions.at(function)(args);
  if (!answer) return answer;
  // Lifted values carry no static type, so the answer is compared with the signature the world
  // declares for this function.
  for (const auto& i : world_imports()) {
    if (i.name != interface) continue;
    for (const auto& item : i.items) {
      if (item.name != function || item.type) continue;
      // Fails when only one of signature and answer has a result, or when the value does not fit.
      // The order matters: the answer is dereferenced only once both are known to have one.
      if (static_cast<bool>(item.sig.result) != answer->has_value() ||
          (item.sig.result && !wasm::component::abi::fits(*item.sig.result, **answer)))
        return std::unexpected("the answer is not of " + function + "'s result type");
    }
  }
  return answer;
}

// Expects a function that returns a result or nothing at all, since any value is read as a case.
std::string ProgramFixture::answer(const std::string& interface, const std::string& function,
                                   std::vector<wasm::component::Value> args) {
  auto answer = call(interface, function, std::move(args));
  if (!answer) return "trap: " + answer.error();
  if (!*answer) return "nothing";
  const auto& c = (*answer)->as_case();
  // Case 1 is the error and its payload the host error; what passes this line is the ok case.
  if (c.index == 1) return display_host_error(host_error_of(c.payload.at(0)));
  if (c.payload.empty()) return "ok";
  const auto& v = c.payload[0].v;
  if (const auto* text = std::get_if<std::string>(&v)) return *text;
  if (const auto* bytes = std::get_if<wasm::component::Value::Bytes>(&v))
    return std::string(bytes->begin(), bytes->end());
  std::string out;
  // A list becomes its texts joined by commas, with a mark for members that are not text: "a", a
  // number and "b" give "a,…,b".
  for (const auto& m : c.payload[0].as_members())
    out += (out.empty() ? "" : ",") + (std::holds_alternative<std::string>(m.v) ? m.as_text() : std::string("…"));
  return out;
}

}  // namespace morvik::extensions::testing
