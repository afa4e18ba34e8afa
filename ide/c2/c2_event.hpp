#pragma once
// One event of a session on the structured route: the numbered record with its kind and the kind's
// own fields, as the route hands it to the event sink and to the orchestrator loop.
//
// This header includes nlohmann/json.hpp (a usage room is a free value): include it only where
// events are made or written.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/read.hpp"
#include "ide/agents/agent_vendor.hpp"
#include "ide/c2/engine_description.hpp"

namespace morvik::ide {

struct C2Route {
  AgentVendor vendor = AgentVendor::claude;
  RouteKind kind = RouteKind::structured;
  std::string cli_version;
};

// Where a session works.
struct OwnWorktreePlace {
  std::string repo;
};
struct SharedWorktreePlace {
  std::string repo;
  std::string group;
};
struct CheckoutPlace {
  std::string repo;
  bool read_only = false;
};
struct FolderPlace {
  std::string path;
};
using C2Place = std::variant<OwnWorktreePlace, SharedWorktreePlace, CheckoutPlace, FolderPlace>;

enum class MessageRole { person, agent, system };
enum class MessageState { queued, delivered };
// How risky a permission request reads (the command-risk note of the terminal's screen is another
// record, `ide::Risk`).
namespace c2 {
enum class RequestRisk { safe, caution, look_carefully, unread };
}  // namespace c2
enum class WorkState { working, waiting_for_person, idle, paused, stopped };

// A permission answer, in declared order: allowOnce, forThisHelper, alwaysInThisRepository,
// {"no": {"reason": …}}, decideForMe.
struct AllowOnce {};
struct ForThisHelper {};
struct AlwaysInThisRepository {};
struct AnswerNo {
  std::string reason;
};
struct DecideForMe {};
using PermissionAnswer = std::variant<AllowOnce, ForThisHelper, AlwaysInThisRepository, AnswerNo, DecideForMe>;

// Who answered: "person", {"rule": …} or {"grant": …}.
struct ByPerson {};
struct ByRule {
  std::string rule;
};
struct ByGrant {
  std::string grant;
};
using AnsweredBy = std::variant<ByPerson, ByRule, ByGrant>;

struct InputParts {
  std::uint64_t fresh = 0;  // "new"
  std::uint64_t cache_write = 0;
  std::uint64_t cache_read = 0;
};
struct KnownTokens {
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  std::optional<InputParts> in_parts;  // none when the split of the input is not known
};

namespace c2 {
struct Starting {
  C2Place place;
  std::string path;
  std::optional<std::string> branch;
};
struct Ready {};
struct Message {
  MessageRole role = MessageRole::agent;
  std::string text;
  MessageState state = MessageState::delivered;
  std::string ref;
};
struct ReasoningSummary {
  std::string text;
};
struct PlanItem {
  std::string text;
  std::string state;
};
struct Plan {
  std::vector<PlanItem> items;
};
struct ToolCall {
  std::string id;
  std::string tool;
  std::string summary;
  json::Raw input;  // as Claude Code gave it, kept as its compact text
  std::vector<std::string> paths;
};
struct ToolResult {
  std::string id;
  bool ok = false;
  std::string summary;
};
struct PermissionRequest {
  std::string id;
  std::string tool;
  std::string summary;
  RequestRisk risk = RequestRisk::unread;
  std::string why;
  PermissionAnswer suggested;
  std::vector<std::string> answers;
  std::vector<std::string> paths;
  std::vector<std::string> reads;  // left out of the payload when empty
};
struct PermissionAnswered {
  std::string id;
  PermissionAnswer answer;
  AnsweredBy by;
};
struct TurnUsage {
  Knowable<KnownTokens> tokens;
  std::uint64_t seconds = 0;
  std::optional<std::uint64_t> context;
  std::optional<std::uint64_t> context_window;
};
struct Changes {
  std::vector<std::string> files;
  Knowable<std::string> head;
};
struct Status {
  WorkState state = WorkState::idle;
};
struct Usage {
  std::string account;
  Knowable<std::string> plan;
  Knowable<nlohmann::ordered_json> room;
  Knowable<std::string> window;
  std::string source;
};
struct Limit {
  std::string account;
  Knowable<std::string> resets_at;
};
struct Checkpoint {
  std::string ref;
  std::string label;
};
struct Error {
  std::string code;
  std::string text;
  bool retryable = false;
};
struct Exited {
  Knowable<std::int32_t> code;
  bool resumable = false;
};
}  // namespace c2

using C2Kind = std::variant<c2::Starting, c2::Ready, c2::Message, c2::ReasoningSummary, c2::Plan, c2::ToolCall,
                            c2::ToolResult, c2::PermissionRequest, c2::PermissionAnswered, c2::TurnUsage, c2::Changes,
                            c2::Status, c2::Usage, c2::Limit, c2::Checkpoint, c2::Error, c2::Exited>;

// A text that the events of a session share (its id, the time of their second): copying an event
// copies no bytes of it. Read it as the string it holds.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}

  const std::string& str() const { return text_ ? *text_ : empty_text(); }
  operator const std::string&() const { return str(); }
  std::string_view view() const { return str(); }
  std::size_t size() const { return str().size(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_ || a.str() == b.str(); }

 private:
  static const std::string& empty_text() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> text_;
};

struct C2Event {
  SharedText session;
  std::uint64_t seq = 0;
  SharedText at;  // as the route stamped it
  C2Route route;
  std::optional<std::string> profile;
  C2Kind kind;
};

// An event at the moment it is recorded: its fields lent by whoever records it, and its payload as
// the journal keeps it. Nothing of it outlives the call it is handed to; `event()` makes an event
// of its own for whoever keeps one.
struct C2Recorded {
  std::string_view session;
  std::uint64_t seq = 0;
  std::string_view at;
  const C2Route& route;
  const std::optional<std::string>& profile;
  const C2Kind& kind;
  std::string_view payload;  // the c2-event payload's compact text
  std::string_view label;    // the session's name for the person (not written in the payload)

  C2Event event() const { return C2Event{std::string(session), seq, std::string(at), route, profile, kind}; }
};

}  // namespace morvik::ide
