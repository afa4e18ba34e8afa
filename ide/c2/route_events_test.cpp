/*
 * Feeds single output lines to route_line_events and tool inputs to route_tool_request, and
 * compares what comes back with tables of expected text. Events are compared through events_of,
 * which writes them with c2_event_payload and keeps the part from the kind on, so a change in the
 * payload's keys or their order fails here just as a change in the reading does. The lines run in
 * table order on one thread, where the reader keeps its per-line state between calls, so a row can
 * also catch state left behind by the row before it.
 */
#include "ide/c2/route_events.hpp"

#include <gtest/gtest.h>

#include "ide/c2/c2_payload.hpp"

namespace morvik::ide {
namespace {

// The kind and fields of each event a line gives, as the event's payload writes them.
std::vector<std::string> events_of(std::string_view line) {
  // Holds the payloads in the order the events were appended. The vectors are compared by
  // position, so thinking, text and tool_use blocks must come out in the order they had in the
  // content.
  std::vector<std::string> out;
  // Fresh for each line, because route_line_events appends and would otherwise leave an earlier
  // line's events in front.
  std::vector<C2Kind> events;
  // A refused line gives this marker rather than an empty list, since a well-formed line such as
  // keep_alive also gives no events. A line cut off inside a string, or with stray text after its
  // closing brace, ends up here.
  if (route_line_events(line, events) == RouteLine::not_json) return {"not JSON"};
  for (C2Kind& kind : events) {
    // The envelope's values are the same for all events, so only the kind and its own fields can
    // differ between two payloads.
    const std::string payload = c2_event_payload(C2Event{"s", 1, "t", {}, std::nullopt, std::move(kind)});
    // Drops the envelope by searching from the end for the quoted key. A tool's input is written
    // after the event's kind, so a row whose input had a member called kind would be cut there
    // instead. Quotes inside a text value are escaped and do not match.
    out.push_back(payload.substr(payload.rfind("\"kind\"")));
  }
  return out;
}

// Lines as Claude Code writes them on its stream-JSON output (cut to the keys the route reads, with
// some of those it passes over).
TEST(RouteEvents, EachOutputLineGivesItsEventsAndALineOfNoKnownKindIsKeptAsItCame) {
  // Longer than the summary limit of 200 and all ASCII, so the cut falls at exactly 200 bytes
  // without stepping back to a character's start, and the ellipsis follows.
  const std::string long_line(250, 'x');
  // Worked numbers for the less plain rows: input tokens are 10 + 200 + 3000 = 3210, and whole
  // seconds drop the rest, so 4321 ms gives 4 and 900 ms gives 0. A second content key starts the
  // blocks again, leaving only "Last."; a later null usage makes the tokens unknown. In the mixed
  // tool result, the block without a type and the bare "x" are passed over, the empty text adds
  // nothing, and "two\nmore" is cut to "two".
  const struct {
    std::string line;
    // An empty list means that the line is valid JSON but gives no event, which is not the same as
    // a refused line.
    std::vector<std::string> events;
  } cases[] = {
      {R"({"type":"system","subtype":"init","cwd":"/w","session_id":"a1","tools":["Bash"],"model":"claude"})",
       {R"("kind":"ready"})"}},
      {R"({"type":"assistant","message":{"id":"msg_1","role":"assistant","content":[{"type":"thinking","thinking":"Look first.","signature":"x"},{"type":"text","text":"I'll look."},{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"ls -la\nwc -l *","description":"List the files"}}]},"session_id":"a1"})",
       {R"("kind":"reasoning-summary","text":"Look first."})",
        R"("kind":"message","role":"agent","text":"I'll look.","state":"delivered","ref":""})",
        R"("kind":"tool-call","id":"toolu_1","tool":"Bash","summary":"List the files","input":{"command":"ls -la\nwc -l *","description":"List the files"},"paths":[]})"}},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_2","name":"Edit","input":{"file_path":"/w/a.txt","old_string":"a","new_string":"b"}}]}})",
       {R"("kind":"tool-call","id":"toolu_2","tool":"Edit","summary":"/w/a.txt","input":{"file_path":"/w/a.txt","old_string":"a","new_string":"b"},"paths":["/w/a.txt"]})"}},
      // An input laid out or escaped otherwise than compactly is given as its compact text.
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_5","name":"Bash","input":{ "command" : "echo \/x \u00e9", "n": [1.50, 2] }}]}})",
       {R"("kind":"tool-call","id":"toolu_5","tool":"Bash","summary":"echo /x )"
        "\xC3\xA9"
        R"(","input":{"command":"echo /x )"
        "\xC3\xA9"
        R"(","n":[1.5,2]},"paths":[]})"}},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_3","name":"mcp__fixture__read_theme","input":{}},{"type":"text","text":""}]}})",
       {R"("kind":"tool-call","id":"toolu_3","tool":"mcp__fixture__read_theme","summary":"mcp__fixture__read_theme","input":{},"paths":[]})"}},
      {R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":"a.txt\nb.txt","is_error":false}]}})",
       {R"("kind":"tool-result","id":"toolu_1","ok":true,"summary":"a.txt"})"}},
      {R"({"type":"user","message":{"content":[{"tool_use_id":"toolu_2","type":"tool_result","content":[{"type":"text","text":"Refused."}],"is_error":true}]}})",
       {R"("kind":"tool-result","id":"toolu_2","ok":false,"summary":"Refused."})"}},
      {R"({"type":"user","message":{"content":[{"tool_use_id":"toolu_4","type":"tool_result","content":")" + long_line +
           R"("}]}})",
       {R"("kind":"tool-result","id":"toolu_4","ok":true,"summary":")" + long_line.substr(0, 200) + "\u2026\"}"}},
      // A person's own words echoed back are no tool result: nothing.
      {R"({"type":"user","message":{"content":[{"type":"text","text":"hi"}]}})", {}},
      {R"({"type":"result","subtype":"success","is_error":false,"duration_ms":4321,"num_turns":2,"result":"Done.","usage":{"input_tokens":10,"cache_creation_input_tokens":200,"cache_read_input_tokens":3000,"output_tokens":45}})",
       {R"("kind":"turn-usage","tokens":{"known":{"in":3210,"out":45,"inParts":{"new":10,"cacheWrite":200,"cacheRead":3000}}},"seconds":4})"}},
      {R"({"type":"result","subtype":"error_max_turns","is_error":true,"duration_ms":900})",
       {R"("kind":"turn-usage","tokens":{"unknown":"Claude Code did not say what the turn used."},"seconds":0})",
        R"("kind":"error","code":"error_max_turns","text":"Claude Code ended the turn with an error.","retryable":false})"}},
      {R"({"type":"result","subtype":"success","is_error":true,"result":"API Error: 500","usage":{"input_tokens":1,"output_tokens":0}})",
       {R"("kind":"turn-usage","tokens":{"known":{"in":1,"out":0,"inParts":{"new":1,"cacheWrite":0,"cacheRead":0}}},"seconds":0})",
        R"("kind":"error","code":"success","text":"API Error: 500","retryable":false})"}},
      // The route's own exchanges are answered or passed over where they are read.
      {R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{}}})",
       {}},
      {R"({"type":"control_response","response":{"subtype":"success","request_id":"i1"}})", {}},
      {R"({"type":"keep_alive"})", {}},
      {R"({"type":"stream_event","event":{"type":"content_block_delta"}})", {}},
      // Kinds the route does not read are kept whole.
      {R"({"type":"system","subtype":"compact_boundary"})",
       {R"("kind":"message","role":"system","text":"{\"type\":\"system\",\"subtype\":\"compact_boundary\"}","state":"delivered","ref":""})"}},
      {R"({"type":"rate_limit_event","resets":1})",
       {R"("kind":"message","role":"system","text":"{\"type\":\"rate_limit_event\",\"resets\":1}","state":"delivered","ref":""})"}},
      {R"("just text")", {R"("kind":"message","role":"system","text":"\"just text\"","state":"delivered","ref":""})"}},
      // Keys in any order, a repeated key keeping its last value, escapes read.
      {R"({"message":{"content":[{"text":"first","type":"text","text":"Second \"one\""},{"input":{"path":"/a","path":"/b","x":[1,{}]},"name":"Read","type":"tool_use","id":"t9"}],"content":[{"type":"text","text":"Last."}]},"type":"user","type":"assistant"})",
       {R"("kind":"message","role":"agent","text":"Last.","state":"delivered","ref":""})"}},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t9","name":"Read","input":{"path":"/a","x":[1,{}],"path":"/b","description":7}}]}})",
       {R"("kind":"tool-call","id":"t9","tool":"Read","summary":"/b","input":{"path":"/b","x":[1,{}],"description":7},"paths":["/b"]})"}},
      {R"({"type":"user","message":{"content":[{"content":[{"text":"one"},{"type":"text","text":""},{"text":"two\nmore","type":"text"},"x"],"type":"tool_result","is_error":true,"is_error":false,"tool_use_id":"t1"}]}})",
       {R"("kind":"tool-result","id":"t1","ok":true,"summary":"two"})"}},
      {R"({"type":"result","usage":{"input_tokens":5},"usage":null,"duration_ms":2500})",
       {R"("kind":"turn-usage","tokens":{"unknown":"Claude Code did not say what the turn used."},"seconds":2})"}},
      {R"({"type":"assistant","message":{"content":[]}} x)", {"not JSON"}},
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"cut)", {"not JSON"}},
      // Malformed content of a known kind gives nothing rather than a guess.
      {R"({"type":"assistant","message":{"content":"not blocks"}})", {}},
      {R"({"type":"assistant"})", {}},
  };
  // The line is printed on failure to tell which row broke, and the remaining rows still run. The
  // row without usage comes after one that has it, so it would show token counts if the reader did
  // not clear its state.
  for (const auto& c : cases) EXPECT_EQ(events_of(c.line), c.events) << c.line;
}

// The person is asked what a call would do, not what the agent says of it: the command, else the
// paths, pattern or address, with the agent's own words beside it.
TEST(RouteEvents, ARequestToUseAToolSaysWhatTheCallWouldDo) {
  // The first non-empty member wins in a fixed order, whatever the order of the keys: command, the
  // paths, pattern, url, then description. So a pattern given with a path shows "/w". The mark is
  // added only when something other than white space follows the first line: "ls -la\nrm -rf
  // build\n" gets it, "make\n" does not.
  const struct {
    std::string input;
    std::string summary;
    // Empty in two cases: the input has no description, or the description already stands as the
    // summary.
    std::string why;
  } cases[] = {
      {R"({"command":"ls","description":"List the folder"})", "ls", "List the folder"},
      {R"({"description":"Make a file","command":"touch a.txt"})", "touch a.txt", "Make a file"},
      {R"({"command":"ls -la\nrm -rf build\n","description":"Tidy"})", "ls -la \u2026", "Tidy"},
      {R"({"command":"make\n"})", "make", ""},
      {R"({"file_path":"/w/a.txt","old_string":"a","new_string":"b"})", "/w/a.txt", ""},
      {R"({"pattern":"TODO","path":"/w"})", "/w", ""},
      {R"({"description":"Look around"})", "Look around", ""},
      {R"({})", "Bash", ""},
  };
  for (const auto& c : cases) {
    const auto input = json::parse(c.input);
    // Stops the whole test, unlike the checks below, because the next step dereferences the parsed
    // document.
    ASSERT_TRUE(input) << c.input;
    // The tool's name reaches the summary only when the input names none of the members looked
    // for, as in the row with an empty object.
    const c2::PermissionRequest request = route_tool_request("Bash", input->root());
    EXPECT_EQ(request.summary, c.summary) << c.input;
    EXPECT_EQ(request.why, c.why) << c.input;
  }
}

}  // namespace
}  // namespace morvik::ide
