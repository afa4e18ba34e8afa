#pragma once
// The decision intake: before an agent's statement is offered for a repository's decisions ledger,
// the agent says which kind of statement it is, and a trigger or threshold aimed at the person that
// is declared a decision is turned back once per session and wording. An offer that passes becomes
// a capture card. Safe from any thread.

#include <expected>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"
#include "ide/inbox/stored_card.hpp"

namespace morvik::ide {

struct InboxStore;
class EventLog;

struct DeclaredClass {
  std::string word;  // "ledger"
  std::string why;
};

// Judges the class an agent declared for its words (`given`, with `why`, both trimmed and empty when
// not given): passes only the class "ledger", and turns a ledger statement that reads as a trigger
// or threshold aimed at the person back the first time the session sends those words. Refusals
// begin "Nothing was offered", "Not offered" or "Not offered yet".
std::expected<DeclaredClass, std::string> decision_class_gate(std::string_view session_id, std::string_view decision,
                                                              std::string_view given, std::string_view why);

// A capture card from `asking` offering the decision, with its class and what is new as its basis,
// and `note` (what was recorded on this before, or the record a change replaces) as its detail.
std::expected<Stored, std::string> offer_decision_card(InboxStore& inbox, EventLog* events, const Session& asking,
                                                       CaptureOffer offer, std::string note = {});

}  // namespace morvik::ide
