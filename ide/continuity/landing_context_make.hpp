#pragma once
// The landing's context made over the sessions' context, with the comparison of an agent's work
// with the person's own edits made while the project was set aside. The composition root makes one
// once the stores are loaded; tests make their own over a context of their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "ide/landing/landing_context.hpp"

namespace morvik::ide {

struct SessionsContext;

// What the landing's context holds besides what the sessions' context has.
struct LandingContextParts {
  std::shared_ptr<InboxStore> inbox;
  std::filesystem::path checkpoints_file;  // `checkpoints.json`
  // Hands words to a session as the inbox delivers an answer; empty: nobody is told.
  std::function<void(std::string_view session, std::string_view from, std::string_view words)> tell_session;
};

// The landing's context: the folder, project list, sessions, terminals, event log, emitter and
// session-list notice of `sessions` as they stand, `parts`, and the files where a session's work
// changes the same lines the person changed in a set-aside project's checkouts.
std::shared_ptr<LandingContext> make_landing_context(const SessionsContext& sessions, LandingContextParts parts);

}  // namespace morvik::ide
