#pragma once
// The ids of AI-app conversations: making a new one for a Claude Code session, and telling whether
// a launch's arguments resume one named conversation; and the session's own key at the tool server.
// Safe from any thread.

#include <span>
#include <string>
#include <string_view>

#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

// 36 characters: hexadecimal digits (either case) with "-" at the 9th, 14th, 19th and 24th places.
bool is_conversation_id(std::string_view text);

// True only for exactly two arguments that name one conversation: "--resume" and an id for Claude
// Code, "resume" and an id for Codex. Every other app and list gives false.
bool resumes_named_conversation(AgentKind kind, std::span<const std::string> args);

// A fresh random (version 4) conversation id in lower case, 8-4-4-4-12, from the system's random
// source. Throws only when the system gives no randomness at all (a broken machine).
std::string new_conversation_id();

// A session's bearer key at the tool server: 32 bytes from the system's random source as 64
// lower-case hexadecimal digits. Throws only when the system gives no randomness at all.
std::string new_session_key();

}  // namespace morvik::ide
