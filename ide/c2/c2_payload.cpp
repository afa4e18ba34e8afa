/*
 * Writes a session's event as compact JSON in one string, and hands recorded events to an emitter
 * and then to a further sink. The text is joined from raw pieces in a fixed order: a cached head,
 * the number, the time, a cached tail that ends in the kind's key, then the kind's word and
 * fields. Each piece must stop exactly where the next one starts, or the result isn't JSON. The
 * cache belongs to the thread, so no lock guards it. The model list at the end is separate and
 * comes from the Claude Code capabilities.
 */
#include "ide/c2/c2_payload.hpp"

#include <charconv>
#include <cstring>

#include "common/json/value.hpp"
#include "ide/c2/claude_capabilities.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

// Joins several lambdas into one visitor. The visitors below have no catch-all, so a new
// alternative in a variant doesn't compile until it gets a branch.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// clang 16 (the fuzz build) does not deduce an aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// The last role leaves the switch and shares the final return, so a value outside the enum still
// gets a word.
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
// A value outside the enum reads "unread" and so never passes for "safe".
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

// The payload's text, written straight into one string. Its keys and words are this file's own
// ASCII names, which need no escaping, so each is appended as it stands; values are escaped (and
// repaired when they are not valid UTF-8) as the JSON writer does it.
class Fields {
 public:
  // Keeps a reference, so the string must outlive this object. Text already in it is left alone.
  explicit Fields(std::string& out) : out_(out) {}

  // `"key":`, after a comma unless it opens its object; put together first and appended at once.
  void key(std::string_view key) {
    // A key needs at most four bytes around it: comma, two quotes and colon. Keys of up to 44
    // bytes therefore fit; "contextWindow" takes 13 + 4 = 17.
    char text[48];
    std::size_t length = 0;
    if (!first_) text[length++] = ',';
    first_ = false;
    text[length++] = '"';
    // `text` already holds the opening quote and any comma, so a long key comes out in the same
    // form as a short one.
    if (key.size() > sizeof text - 4) {
      out_.append(text, length);
      out_.append(key);
      out_.append("\":");
      return;
    }
    std::memcpy(text + length, key.data(), key.size());
    length += key.size();
    text[length++] = '"';
    text[length++] = ':';
    out_.append(text, length);
  }
  void begin_object() {
    out_.push_back('{');
    first_ = true;
  }
  // The closed object is now a member of the one around it, so the next key there needs a comma.
  // Without the reset, a key after an empty object would lack it.
  void end_object() {
    out_.push_back('}');
    first_ = false;
  }
  // Nothing is escaped here, so pass only fixed words; text from an event goes through `string`.
  void word(std::string_view word) {
    out_.push_back('"');
    out_.append(word);
    out_.push_back('"');
  }
  void string(std::string_view value) { json::append_quoted(out_, value); }
  // 24 bytes are enough for any 64-bit value: the longest unsigned one has 20 digits, and the
  // lowest signed one 19 digits and a sign. That is why the error code of to_chars isn't looked
  // at.
  void number(std::uint64_t value) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  // Keeps the sign: as an unsigned number, -1 would come out as 18446744073709551615.
  void number(std::int64_t value) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void boolean(bool value) { out_.append(value ? "true" : "false"); }
  // The text must already be one complete JSON value, since it goes in unchecked and unquoted.
  void compact(std::string_view text) { out_.append(text); }

  // In this and the next methods the parameter `key` hides the method of that name, hence
  // `this->`.
  void word(std::string_view key, std::string_view word) {
    this->key(key);
    this->word(word);
  }
  void text(std::string_view key, std::string_view value) {
    this->key(key);
    string(value);
  }
  void number(std::string_view key, std::uint64_t value) {
    this->key(key);
    number(value);
  }
  void flag(std::string_view key, bool value) {
    this->key(key);
    boolean(value);
  }
  // Commas between elements come from the index, because `first_` serves object keys only. An
  // empty list still writes its key, with `[]`.
  void texts(std::string_view key, const std::vector<std::string>& values) {
    this->key(key);
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_.push_back(',');
      string(values[i]);
    }
    out_.push_back(']');
    first_ = false;
  }
  // `"key":{…}`, the members written by `members`.
  template <class F>
  void object(std::string_view key, F members) {
    // One flag is enough for any depth: opening sets it for the inner object, and closing clears
    // it for the outer one.
    this->key(key);
    begin_object();
    members();
    end_object();
  }

  // Whoever writes through this must place the commas between array elements too, as the plan's
  // items do.
  std::string& out() { return out_; }

 private:
  std::string& out_;
  // True from an opening brace until the next key or closing brace. It starts false because the
  // payload's object is already open and has members when writing begins, so the first key comes
  // out as `,"at":`.
  bool first_ = false;
};

// {"known": …} or {"unknown": reason}, the known value written by `known`.
template <class T, class F>
void knowable(Fields& f, std::string_view key, const Knowable<T>& value, F known) {
  // `known` has to write exactly one value, because its key is already out.
  f.object(key, [&] {
    if (value.known) {
      f.key("known");
      known(*value.known);
    } else {
      f.text("unknown", value.unknown);
    }
  });
}

void known_text(Fields& f, std::string_view key, const Knowable<std::string>& value) {
  knowable(f, key, value, [&](const std::string& t) { f.string(t); });
}

// The alternative's name becomes the single key inside: a read-only checkout of "r" gives
// `"place":{"checkout":{"repo":"r","readOnly":true}}`.
void place(Fields& f, const C2Place& where) {
  f.object("place", [&] {
    std::visit(Overloaded{
                   [&](const OwnWorktreePlace& p) { f.object("ownWorktree", [&] { f.text("repo", p.repo); }); },
                   [&](const SharedWorktreePlace& p) {
                     f.object("sharedWorktree", [&] {
                       f.text("repo", p.repo);
                       f.text("group", p.group);
                     });
                   },
                   [&](const CheckoutPlace& p) {
                     f.object("checkout", [&] {
                       f.text("repo", p.repo);
                       f.flag("readOnly", p.read_only);
                     });
                   },
                   [&](const FolderPlace& p) { f.object("folder", [&] { f.text("path", p.path); }); },
               },
               where);
  });
}

// `key` and the answer ("allowOnce", {"no":{"reason":…}}, …).
void permission_answer(Fields& f, std::string_view key, const PermissionAnswer& answer) {
  // Four answers are plain strings and only the refusal is an object, so a reader has to accept
  // both shapes under the same key. The outer braces are written by hand because the key is
  // already out.
  f.key(key);
  std::visit(Overloaded{
                 [&](const AllowOnce&) { f.word("allowOnce"); },
                 [&](const ForThisHelper&) { f.word("forThisHelper"); },
                 [&](const AlwaysInThisRepository&) { f.word("alwaysInThisRepository"); },
                 [&](const AnswerNo& no) {
                   f.begin_object();
                   f.object("no", [&] { f.text("reason", no.reason); });
                   f.end_object();
                 },
                 [&](const DecideForMe&) { f.word("decideForMe"); },
             },
             answer);
}

// The person is a plain string; a rule or a grant is an object with one key that holds its text.
void answered_by(Fields& f, const AnsweredBy& by) {
  f.key("by");
  std::visit(Overloaded{
                 [&](const ByPerson&) { f.word("person"); },
                 [&](const ByRule& r) {
                   f.begin_object();
                   f.text("rule", r.rule);
                   f.end_object();
                 },
                 [&](const ByGrant& g) {
                   f.begin_object();
                   f.text("grant", g.grant);
                   f.end_object();
                 },
             },
             by);
}

// An unknown split leaves `inParts` out instead of writing zeros: 5 in and 2 out give
// `"tokens":{"known":{"in":5,"out":2}}`.
void tokens(Fields& f, const Knowable<KnownTokens>& value) {
  knowable(f, "tokens", value, [&](const KnownTokens& t) {
    f.begin_object();
    f.number("in", t.in);
    f.number("out", t.out);
    if (t.in_parts) {
      f.object("inParts", [&] {
        f.number("new", t.in_parts->fresh);
        f.number("cacheWrite", t.in_parts->cache_write);
        f.number("cacheRead", t.in_parts->cache_read);
      });
    }
    f.end_object();
  });
}

// The kind's word, after the envelope's `"kind":`, then the kind's own keys.
void kind_and_fields(Fields& f, const C2Kind& kind) {
  // Every branch must write its bare word first, because the text so far ends in `"kind":` and
  // waits for a value. The keys after it bring their own commas, as in `"status","state":"idle"`.
  std::visit(Overloaded{
                 [&](const c2::Starting& k) {
                   f.word("starting");
                   place(f, k.place);
                   f.text("path", k.path);
                   // With no branch the key is left out, not written empty.
                   if (k.branch) f.text("branch", *k.branch);
                 },
                 [&](const c2::Ready&) { f.word("ready"); },
                 [&](const c2::Message& k) {
                   f.word("message");
                   f.word("role", word(k.role));
                   f.text("text", k.text);
                   f.word("state", word(k.state));
                   f.text("ref", k.ref);
                 },
                 [&](const c2::ReasoningSummary& k) {
                   f.word("reasoning-summary");
                   f.text("text", k.text);
                 },
                 [&](const c2::Plan& k) {
                   f.word("plan");
                   f.key("items");
                   // The items are objects, which `texts` can't write, so the brackets and commas
                   // are placed by hand. `begin_object` restarts the comma rule for each item.
                   f.out().push_back('[');
                   for (std::size_t i = 0; i < k.items.size(); ++i) {
                     if (i > 0) f.out().push_back(',');
                     f.begin_object();
                     f.text("text", k.items[i].text);
                     f.text("state", k.items[i].state);
                     f.end_object();
                   }
                   f.out().push_back(']');
                 },
                 [&](const c2::ToolCall& k) {
                   f.word("tool-call");
                   f.text("id", k.id);
                   f.text("tool", k.tool);
                   f.text("summary", k.summary);
                   f.key("input");
                   // The input is JSON text already; `string` would quote it, and a reader would
                   // get a string in place of the value.
                   f.compact(k.input.text);
                   f.texts("paths", k.paths);
                 },
                 [&](const c2::ToolResult& k) {
                   f.word("tool-result");
                   f.text("id", k.id);
                   f.flag("ok", k.ok);
                   f.text("summary", k.summary);
                 },
                 [&](const c2::PermissionRequest& k) {
                   f.word("permission-request");
                   f.text("id", k.id);
                   f.text("tool", k.tool);
                   f.text("summary", k.summary);
                   f.word("risk", word(k.risk));
                   f.text("why", k.why);
                   permission_answer(f, "suggested", k.suggested);
                   f.texts("answers", k.answers);
                   f.texts("paths", k.paths);
                   if (!k.reads.empty()) f.texts("reads", k.reads);
                 },
                 [&](const c2::PermissionAnswered& k) {
                   f.word("permission-answered");
                   f.text("id", k.id);
                   permission_answer(f, "answer", k.answer);
                   answered_by(f, k.by);
                 },
                 [&](const c2::TurnUsage& k) {
                   f.word("turn-usage");
                   tokens(f, k.tokens);
                   f.number("seconds", k.seconds);
                   // A count of 0 is written, while an absent one leaves no key, so the two stay
                   // distinct. The window size below works the same way.
                   if (k.context) f.number("context", *k.context);
                   if (k.context_window) f.number("contextWindow", *k.context_window);
                 },
                 [&](const c2::Changes& k) {
                   f.word("changes");
                   f.texts("files", k.files);
                   known_text(f, "head", k.head);
                 },
                 [&](const c2::Status& k) {
                   f.word("status");
                   f.word("state", word(k.state));
                 },
                 [&](const c2::Usage& k) {
                   f.word("usage");
                   f.text("account", k.account);
                   known_text(f, "plan", k.plan);
                   knowable(f, "room", k.room, [&](const nlohmann::ordered_json& v) {
                     // A free value has no fixed fields to write one by one, so a writer of its
                     // own turns it into text, which is then put in as it is.
                     json::Writer w;
                     w.value(v);
                     f.compact(w.text());
                   });
                   known_text(f, "window", k.window);
                   f.text("source", k.source);
                 },
                 [&](const c2::Limit& k) {
                   f.word("limit");
                   f.text("account", k.account);
                   known_text(f, "resetsAt", k.resets_at);
                 },
                 [&](const c2::Checkpoint& k) {
                   f.word("checkpoint");
                   f.text("ref", k.ref);
                   f.text("label", k.label);
                 },
                 [&](const c2::Error& k) {
                   f.word("error");
                   f.text("code", k.code);
                   f.text("text", k.text);
                   f.flag("retryable", k.retryable);
                 },
                 [&](const c2::Exited& k) {
                   f.word("exited");
                   // The cast picks the signed overload; a plain 32-bit value converts equally
                   // well to both and the call would be ambiguous.
                   knowable(f, "code", k.code, [&](std::int32_t c) { f.number(static_cast<std::int64_t>(c)); });
                   f.flag("resumable", k.resumable);
                 },
             },
             kind);
}

// What stays the same in the envelope of all of a session's events, written once per session on
// each thread that writes them: `{"session":…,"seq":` before the number, and after the time
// `,"route":{…},"profile":…,"kind":`.
struct Envelope {
  // These three are copies, since the event only lends its fields for the call and the envelope is
  // kept for later ones.
  std::string session;
  C2Route route;
  std::optional<std::string> profile;
  std::string head;
  std::string tail;

  // An empty head marks an envelope not yet built, so a first event with an empty session doesn't
  // match it by chance. Every value written into the head or tail has to be compared here, or a
  // change to it would go on being written with the old text.
  bool serves(const C2Recorded& event) const {
    return !head.empty() && event.session == session && event.route.vendor == route.vendor &&
           event.route.kind == route.kind && event.route.cli_version == route.cli_version && event.profile == profile;
  }
};

// Each thread keeps only its latest envelope: events that alternate between two sessions rebuild
// it every time. The reference holds until the next call on the same thread, which may overwrite
// what it points to.
const Envelope& envelope_of(const C2Recorded& event) {
  thread_local Envelope envelope;
  if (envelope.serves(event)) return envelope;
  // The object is opened and left open, so that the number can follow directly.
  json::Writer head;
  head.begin_object();
  head.key("session");
  head.string(event.session);
  head.key("seq");
  json::Writer tail;
  tail.begin_object();
  serialize_route_info(event.route, tail);
  if (event.profile) {
    tail.key("profile");
    tail.string(*event.profile);
  }
  tail.key("kind");
  // The tail's text begins with the brace of its own object. Dropping that one character and
  // putting a comma in front makes it continue the head's object: `{"route":` becomes `,"route":`.
  envelope = Envelope{std::string(event.session), event.route, event.profile, head.take(), "," + tail.text().substr(1)};
  return envelope;
}

}  // namespace

// Adds one member to an object the caller has already opened.
void serialize_vendor_entry(AgentVendor vendor, json::Writer& w) {
  w.key("vendor");
  w.string(agent_vendor_word(vendor));
}

// Closes only the route's own object, so the caller can add more members after it. The three
// values written here are the ones `Envelope::serves` compares; a fourth would have to be added
// there too.
void serialize_route_info(const C2Route& route, json::Writer& w) {
  w.key("route");
  w.begin_object();
  serialize_vendor_entry(route.vendor, w);
  w.key("kind");
  w.string(route.kind == RouteKind::structured ? "structured" : "interactive");
  w.key("cliVersion");
  w.string(route.cli_version);
  w.end_object();
}

// Appends one whole object to what `out` already holds. Number 7 of session "s" at "t", with no
// profile, gives `{"session":"s","seq":7,"at":"t","route":{…},"kind":"ready"}`.
void append_c2_event_payload(std::string& out, const C2Recorded& event) {
  const Envelope& envelope = envelope_of(event);
  // The extra 256 bytes are room for the number and the kind's fields, not a limit: a longer
  // payload just makes the string grow.
  out.reserve(out.size() + envelope.head.size() + envelope.tail.size() + event.at.size() + 256);
  out += envelope.head;
  Fields f(out);
  f.number(event.seq);
  f.text("at", event.at);
  out += envelope.tail;
  kind_and_fields(f, event.kind);
  // Closes the brace that the cached head opened.
  f.end_object();
}

// The record made here only borrows from `event` and is gone when the call ends. Its own payload
// stays empty, because that is what is being made, and the append doesn't read it.
std::string c2_event_payload(const C2Event& event) {
  std::string out;
  append_c2_event_payload(
      out, C2Recorded{event.session.view(), event.seq, event.at.view(), event.route, event.profile, event.kind, {}});
  return out;
}

// The returned sink holds a share of the emitter and its own `forward`, so both last as long as
// the sink does.
C2EventSink emit_c2_event(std::shared_ptr<Emitter> emitter, C2EventSink forward) {
  return [emitter = std::move(emitter), forward = std::move(forward)](const C2Recorded& event) {
    // A failed emit is dropped so that `forward` still gets the event. What `forward` throws isn't
    // caught and reaches the caller.
    try {
      emitter->emit_json("c2-event", std::string(event.payload));
    } catch (...) {
    }
    // `forward` may be empty, and calling an empty std::function would throw.
    if (forward) forward(event);
  };
}

std::expected<std::vector<nlohmann::ordered_json>, std::string> claude_code_models() {
  const auto descriptions = claude_code_capabilities();
  // No description at all gives this fixed sentence, while a description whose models are unknown
  // gives its own reason. Only the first description is read.
  if (descriptions.empty()) return std::unexpected(std::string("Claude Code wasn't asked"));
  const auto& models = descriptions.front().models;
  if (!models.known) return std::unexpected(models.unknown);
  return *models.known;
}

}  // namespace morvik::ide
