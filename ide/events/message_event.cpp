/*
 * Builds a JSON payload and a one-line summary from the same arguments, adds the receiver's
 * project and session, and hands the finished event to the log. The payload keeps the text whole;
 * the summary shortens it.
 */
#include "ide/events/message_event.hpp"

#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

constexpr std::size_t k_summary_characters = 160;

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  // Steps over one whole decoded character at a time, so the cut never falls inside a multi-byte
  // one: 200 two-byte characters are cut to 160, which is 320 bytes.
  for (std::size_t n = 0; at < text.size() && n < count; ++n) at += text::decode_utf8_at(text, at).length;
  return std::string(text.substr(0, at));
}

}  // namespace

void log_message_event(MainState& main, std::string_view from, const Session& to, std::string_view text,
                       const Delivery& delivery) {
  if (!main.events) return;
  json::Writer w;
  w.begin_object();
  w.key("from");
  w.string(from);
  w.key("to");
  w.string(to.id);
  w.key("toLabel");
  w.string(to.label);
  w.key("text");
  w.string(text);
  w.key("delivered");
  w.string(delivery_outcome_word(delivery.outcome));
  w.end_object();
  Event event =
      new_event("message", std::string(from) + " to " + to.label + ": " + first_characters(text, k_summary_characters));
  // A receiver without a project still gets its event, just with no project on it.
  if (to.project) event = event_with_project(std::move(event), *to.project);
  event = event_with_session(std::move(event), to.id, to.label);
  event.payload = w.take();
  record_event(*main.events, event);
}

}  // namespace morvik::ide
