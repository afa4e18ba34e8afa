#pragma once
// The small records an inbox card holds: answer buttons, the two wordings of a question, what a
// suggestion rests on, pictures, the talk about a card, a drafted answer, notes, what a landing card
// lands, and a recording of the card's decision that has not finished. Each is written with every
// key in its fixed order (an absent optional text as null) and read with the keys in any order,
// unknown keys passed over and a key given twice refused.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct CardOption {
  std::string id;
  std::string label;
  std::optional<std::string> consequence;
  bool operator==(const CardOption&) const = default;
};

struct CardWords {
  std::string line;
  std::optional<std::string> means;
  bool operator==(const CardWords&) const = default;
};

struct CardBasis {
  std::string kind;
  std::string reference;
  std::string words;
  bool operator==(const CardBasis&) const = default;
};

struct CardImage {
  std::string path;
  std::optional<std::string> caption;
  bool operator==(const CardImage&) const = default;
};

struct CardTalk {
  std::string session;
  std::string label;
  std::optional<std::string> note;
  bool operator==(const CardTalk&) const = default;
};

struct CardDraft {
  std::string text;
  std::string session;
  std::uint64_t at = 0;
  bool operator==(const CardDraft&) const = default;
};

// A card's risk line: `level` one of "safe", "caution", "careful"; what would happen; what it was
// judged from; whether the judgement covers only part of what would run.
struct RiskNote {
  std::string level;
  std::string why;
  std::string from;
  bool partial = false;
  bool operator==(const RiskNote&) const = default;
};

struct CardNote {
  std::string by;
  std::string words;
  std::uint64_t at = 0;
  bool operator==(const CardNote&) const = default;
};

struct LandingScope {
  std::vector<std::string> sessions;
  std::optional<std::string> repository;
  bool operator==(const LandingScope&) const = default;
};

struct LandingWork {
  std::string session;
  std::string repository_path;
  std::string branch;
  std::string head;
  bool operator==(const LandingWork&) const = default;
};

// A recording of a card's decision into a repository's record that has not finished. `written` is
// required while `theirs` may be absent; `made` defaults to false.
struct Pending {
  std::string id;
  std::string status;
  std::string folder;
  std::vector<std::string> written;
  std::vector<std::string> theirs;
  std::string reason;
  std::optional<std::string> line;
  bool made = false;
  std::string now;
  bool stranded = false;
  bool operator==(const Pending&) const = default;
};

const json::Record<CardOption>& json_codec(json::Tag<CardOption>);
const json::Record<CardWords>& json_codec(json::Tag<CardWords>);
const json::Record<CardBasis>& json_codec(json::Tag<CardBasis>);
const json::Record<CardImage>& json_codec(json::Tag<CardImage>);
const json::Record<CardTalk>& json_codec(json::Tag<CardTalk>);
const json::Record<CardDraft>& json_codec(json::Tag<CardDraft>);
const json::Record<CardNote>& json_codec(json::Tag<CardNote>);
const json::Record<RiskNote>& json_codec(json::Tag<RiskNote>);
const json::Record<LandingScope>& json_codec(json::Tag<LandingScope>);
const json::Record<LandingWork>& json_codec(json::Tag<LandingWork>);
const json::Record<Pending>& json_codec(json::Tag<Pending>);

}  // namespace morvik::ide
