#include "ide/c2/c2_payload.hpp"

#include "common/json/value.hpp"
#include "ide/c2/claude_capabilities.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// clang 16 (the fuzz build) does not deduce an aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::string_view word(MessageRole role) {
  switch (role) {
    case MessageRole::person:
      return "person";
    case MessageRole::agent:
      return "agent";
    case MessageRole::system:
      break;
  }
  return "system";
}
std::string_view word(MessageState state) { return state == MessageState::queued ? "queued" : "delivered"; }
std::string_view word(c2::RequestRisk risk) {
  switch (risk) {
    case c2::RequestRisk::safe:
      return "safe";
    case c2::RequestRisk::caution:
      return "caution";
    case c2::RequestRisk::look_carefully:
      return "look-carefully";
    case c2::RequestRisk::unread:
      break;
  }
  return "unread";
}
std::string_view word(WorkState state) {
  switch (state) {
    case WorkState::working:
      return "working";
    case WorkState::waiting_for_person:
      return "waiting-for-person";
    case WorkState::idle:
      return "idle";
    case WorkState::paused:
      return "paused";
    case WorkState::stopped:
      break;
  }
  return "stopped";
}

void text(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}
void number(json::Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.number(value);
}
void flag(json::Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}
void texts(json::Writer& w, std::string_view key, const std::vector<std::string>& values) {
  w.key(key);
  w.begin_array();
  for (const auto& v : values) w.string(v);
  w.end_array();
}

// {"known": …} or {"unknown": reason}, the known value written by `known`.
template <class T, class F>
void knowable(json::Writer& w, std::string_view key, const Knowable<T>& value, F known) {
  w.key(key);
  w.begin_object();
  if (value.known) {
    w.key("known");
    known(*value.known);
  } else {
    text(w, "unknown", value.unknown);
  }
  w.end_object();
}

void place(json::Writer& w, const C2Place& where) {
  w.key("place");
  w.begin_object();
  std::visit(Overloaded{
                 [&](const OwnWorktreePlace& p) {
                   w.key("ownWorktree");
                   w.begin_object();
                   text(w, "repo", p.repo);
                   w.end_object();
                 },
                 [&](const SharedWorktreePlace& p) {
                   w.key("sharedWorktree");
                   w.begin_object();
                   text(w, "repo", p.repo);
                   text(w, "group", p.group);
                   w.end_object();
                 },
                 [&](const CheckoutPlace& p) {
                   w.key("checkout");
                   w.begin_object();
                   text(w, "repo", p.repo);
                   flag(w, "readOnly", p.read_only);
                   w.end_object();
                 },
                 [&](const FolderPlace& p) {
                   w.key("folder");
                   w.begin_object();
                   text(w, "path", p.path);
                   w.end_object();
                 },
             },
             where);
  w.end_object();
}

void answered_by(json::Writer& w, const AnsweredBy& by) {
  w.key("by");
  std::visit(Overloaded{
                 [&](const ByPerson&) { w.string("person"); },
                 [&](const ByRule& r) {
                   w.begin_object();
                   text(w, "rule", r.rule);
                   w.end_object();
                 },
                 [&](const ByGrant& g) {
                   w.begin_object();
                   text(w, "grant", g.grant);
                   w.end_object();
                 },
             },
             by);
}

void tokens(json::Writer& w, const Knowable<KnownTokens>& value) {
  knowable(w, "tokens", value, [&](const KnownTokens& t) {
    w.begin_object();
    number(w, "in", t.in);
    number(w, "out", t.out);
    if (t.in_parts) {
      w.key("inParts");
      w.begin_object();
      number(w, "new", t.in_parts->fresh);
      number(w, "cacheWrite", t.in_parts->cache_write);
      number(w, "cacheRead", t.in_parts->cache_read);
      w.end_object();
    }
    w.end_object();
  });
}

void known_text(json::Writer& w, std::string_view key, const Knowable<std::string>& value) {
  knowable(w, key, value, [&](const std::string& t) { w.string(t); });
}

void kind_and_fields(json::Writer& w, const C2Kind& kind) {
  std::visit(Overloaded{
                 [&](const c2::Starting& k) {
                   text(w, "kind", "starting");
                   place(w, k.place);
                   text(w, "path", k.path);
                   if (k.branch) text(w, "branch", *k.branch);
                 },
                 [&](const c2::Ready&) { text(w, "kind", "ready"); },
                 [&](const c2::Message& k) {
                   text(w, "kind", "message");
                   text(w, "role", word(k.role));
                   text(w, "text", k.text);
                   text(w, "state", word(k.state));
                   text(w, "ref", k.ref);
                 },
                 [&](const c2::ReasoningSummary& k) {
                   text(w, "kind", "reasoning-summary");
                   text(w, "text", k.text);
                 },
                 [&](const c2::Plan& k) {
                   text(w, "kind", "plan");
                   w.key("items");
                   w.begin_array();
                   for (const auto& item : k.items) {
                     w.begin_object();
                     text(w, "text", item.text);
                     text(w, "state", item.state);
                     w.end_object();
                   }
                   w.end_array();
                 },
                 [&](const c2::ToolCall& k) {
                   text(w, "kind", "tool-call");
                   text(w, "id", k.id);
                   text(w, "tool", k.tool);
                   text(w, "summary", k.summary);
                   w.key("input");
                   w.value(k.input);
                   texts(w, "paths", k.paths);
                 },
                 [&](const c2::ToolResult& k) {
                   text(w, "kind", "tool-result");
                   text(w, "id", k.id);
                   flag(w, "ok", k.ok);
                   text(w, "summary", k.summary);
                 },
                 [&](const c2::PermissionRequest& k) {
                   text(w, "kind", "permission-request");
                   text(w, "id", k.id);
                   text(w, "tool", k.tool);
                   text(w, "summary", k.summary);
                   text(w, "risk", word(k.risk));
                   text(w, "why", k.why);
                   serialize_permission_answer("suggested", k.suggested, w);
                   texts(w, "answers", k.answers);
                   texts(w, "paths", k.paths);
                   if (!k.reads.empty()) texts(w, "reads", k.reads);
                 },
                 [&](const c2::PermissionAnswered& k) {
                   text(w, "kind", "permission-answered");
                   text(w, "id", k.id);
                   serialize_permission_answer("answer", k.answer, w);
                   answered_by(w, k.by);
                 },
                 [&](const c2::TurnUsage& k) {
                   text(w, "kind", "turn-usage");
                   tokens(w, k.tokens);
                   number(w, "seconds", k.seconds);
                   if (k.context) number(w, "context", *k.context);
                   if (k.context_window) number(w, "contextWindow", *k.context_window);
                 },
                 [&](const c2::Changes& k) {
                   text(w, "kind", "changes");
                   texts(w, "files", k.files);
                   known_text(w, "head", k.head);
                 },
                 [&](const c2::Status& k) {
                   text(w, "kind", "status");
                   text(w, "state", word(k.state));
                 },
                 [&](const c2::Usage& k) {
                   text(w, "kind", "usage");
                   text(w, "account", k.account);
                   known_text(w, "plan", k.plan);
                   knowable(w, "room", k.room, [&](const nlohmann::ordered_json& v) { w.value(v); });
                   known_text(w, "window", k.window);
                   text(w, "source", k.source);
                 },
                 [&](const c2::Limit& k) {
                   text(w, "kind", "limit");
                   text(w, "account", k.account);
                   known_text(w, "resetsAt", k.resets_at);
                 },
                 [&](const c2::Checkpoint& k) {
                   text(w, "kind", "checkpoint");
                   text(w, "ref", k.ref);
                   text(w, "label", k.label);
                 },
                 [&](const c2::Error& k) {
                   text(w, "kind", "error");
                   text(w, "code", k.code);
                   text(w, "text", k.text);
                   flag(w, "retryable", k.retryable);
                 },
                 [&](const c2::Exited& k) {
                   text(w, "kind", "exited");
                   knowable(w, "code", k.code, [&](std::int32_t c) { w.number(static_cast<std::int64_t>(c)); });
                   flag(w, "resumable", k.resumable);
                 },
             },
             kind);
}

}  // namespace

void serialize_vendor_entry(AgentVendor vendor, json::Writer& w) { text(w, "vendor", agent_vendor_word(vendor)); }

void serialize_route_info(const C2Route& route, json::Writer& w) {
  w.key("route");
  w.begin_object();
  serialize_vendor_entry(route.vendor, w);
  text(w, "kind", route.kind == RouteKind::structured ? "structured" : "interactive");
  text(w, "cliVersion", route.cli_version);
  w.end_object();
}

void serialize_permission_answer(std::string_view key, const PermissionAnswer& answer, json::Writer& w) {
  w.key(key);
  std::visit(Overloaded{
                 [&](const AllowOnce&) { w.string("allowOnce"); },
                 [&](const ForThisHelper&) { w.string("forThisHelper"); },
                 [&](const AlwaysInThisRepository&) { w.string("alwaysInThisRepository"); },
                 [&](const AnswerNo& no) {
                   w.begin_object();
                   w.key("no");
                   w.begin_object();
                   text(w, "reason", no.reason);
                   w.end_object();
                   w.end_object();
                 },
                 [&](const DecideForMe&) { w.string("decideForMe"); },
             },
             answer);
}

void serialize_known_entry(std::string_view key, const Knowable<std::string>& value, json::Writer& w) {
  known_text(w, key, value);
}

void serialize_c2_event(const C2Event& event, json::Writer& w) {
  w.begin_object();
  text(w, "session", event.session);
  number(w, "seq", event.seq);
  text(w, "at", event.at);
  serialize_route_info(event.route, w);
  if (event.profile) text(w, "profile", *event.profile);
  kind_and_fields(w, event.kind);
  w.end_object();
}

std::string c2_event_payload(const C2Event& event) {
  json::Writer w;
  serialize_c2_event(event, w);
  return w.take();
}

C2EventSink emit_c2_event(std::shared_ptr<Emitter> emitter, C2EventSink forward) {
  return [emitter = std::move(emitter), forward = std::move(forward)](const C2Event& event) {
    try {
      emitter->emit_json("c2-event", c2_event_payload(event));
    } catch (...) {
    }
    if (forward) forward(event);
  };
}

std::expected<std::vector<nlohmann::ordered_json>, std::string> claude_code_models() {
  const auto descriptions = claude_code_capabilities();
  if (descriptions.empty()) return std::unexpected(std::string("Claude Code wasn't asked"));
  const auto& models = descriptions.front().models;
  if (!models.known) return std::unexpected(models.unknown);
  return *models.known;
}

}  // namespace morvik::ide
