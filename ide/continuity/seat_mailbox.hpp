#pragma once
// An orchestrator's mailbox: what happened in its reach since it last asked. Three parts, in this
// order: answers to questions asked from its seat by other sessions that the seat has not been told
// yet (kept per seat in `seat-answers.json`), a standing notice for every project in reach whose
// orchestrator is set aside, and the event-log records in reach since the session last asked.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ide/agents/seat.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/stored_card.hpp"
#include "ide/projects/projects_file.hpp"

namespace morvik::ide {

struct ContinuityReach;

// The words for a seat: "the main orchestrator", "{project}'s orchestrator", "a repository
// orchestrator in {project}", or "a repository orchestrator" without a project. Pure.
std::string seat_display_name(const Seat& seat);

// The seat's key in `seat-answers.json`: its compact JSON, keys `level`, `project`, `repository`,
// an absent value written as null. Pure.
std::string serialize_seat(const Seat& seat);

// `seat-answers.json` in the data folder: seat key → the latest answer time (Unix seconds) that
// seat has been told. A missing, unreadable or unparsable file reads as empty.
std::map<std::string, std::uint64_t> read_seat_answers(const std::filesystem::path& data_folder);
// Writes the file whole, pretty, members in byte order of their keys. Fails with the system's
// error text. A file that cannot be read is set aside first (said on standard error), or, when it
// cannot be moved, the write is refused with the sentence that says so.
std::expected<void, std::string> write_seat_answers(const std::filesystem::path& data_folder,
                                                    const std::map<std::string, std::uint64_t>& heard);

// Takes events off the front of `rest` until one is in the caller's reach, and answers it; none when
// `rest` runs out. An event is in reach when the scope holds a project named as its `project`, or
// holding a repository at its `repository` (same path key); one with neither never is. Unless the
// caller has asked before (`found`), events from before the caller started are passed by. Pure.
std::optional<Event> next_event_in_reach(std::span<const Event>& rest, bool found, const Session& caller,
                                         std::span<const Project> scope);

// Takes cards off the front of `rest` until one is an answer the seat has not heard, and answers
// it: a card of the seat, not raised by the caller itself, answered later than `heard`. Pure.
std::optional<Stored> next_unheard_answer(std::span<const Stored>& rest, const Seat& seat, const Session& caller,
                                          std::uint64_t heard);

// The caller's mailbox as plain text, one item a line. Never fails: every problem becomes a line
// or leaves lines out. Advances the caller's place in the event log and, when answers are told,
// the seat's entry in `seat-answers.json`; for the main orchestrator it first files the questions
// still waiting for the person who stepped away. Blocks while it reads and writes files.
std::string whats_new_for_seat(const ContinuityReach& reach, const Session& caller);

}  // namespace morvik::ide
