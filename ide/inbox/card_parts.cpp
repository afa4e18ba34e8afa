/*
 * Ties the small structs that make up an inbox card to their JSON keys, one table for each struct.
 * Every table is a static local, built on the first call and returned by reference afterwards. The
 * key strings are the stored form, so a member can be renamed freely while a changed key no longer
 * matches cards already written.
 */
#include "ide/inbox/card_parts.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

namespace {
// Marks a field that may be absent when read. Adding a field without it makes older cards that
// lack the key unreadable.
constexpr auto maybe = json::defaulted;
}  // namespace

const json::Record<CardOption>& json_codec(json::Tag<CardOption>) {
  using R = CardOption;
  // Every field here may be absent, so an option with only a label can be read.
  static const auto codec = json::record<R>("CardOption")
                                .field("id", &R::id, maybe)
                                .field("label", &R::label, maybe)
                                .field("consequence", &R::consequence, maybe);
  return codec;
}

const json::Record<CardWords>& json_codec(json::Tag<CardWords>) {
  using R = CardWords;
  // Words need their line; what it means is optional.
  static const auto codec = json::record<R>("CardWords").field("line", &R::line).field("means", &R::means, maybe);
  return codec;
}

const json::Record<CardBasis>& json_codec(json::Tag<CardBasis>) {
  using R = CardBasis;
  // No field is required, so a basis may give a kind and a reference without any words, or the
  // other way round.
  static const auto codec = json::record<R>("CardBasis")
                                .field("kind", &R::kind, maybe)
                                .field("reference", &R::reference, maybe)
                                .field("words", &R::words, maybe);
  return codec;
}

const json::Record<CardImage>& json_codec(json::Tag<CardImage>) {
  using R = CardImage;
  // The path is required, since an image without one has nothing to show, while the caption may be
  // missing.
  static const auto codec = json::record<R>("CardImage").field("path", &R::path).field("caption", &R::caption, maybe);
  return codec;
}

const json::Record<CardTalk>& json_codec(json::Tag<CardTalk>) {
  using R = CardTalk;
  // Both the session and its label must be there; only the note is optional.
  static const auto codec = json::record<R>("CardTalk")
                                .field("session", &R::session)
                                .field("label", &R::label)
                                .field("note", &R::note, maybe);
  return codec;
}

const json::Record<CardDraft>& json_codec(json::Tag<CardDraft>) {
  using R = CardDraft;
  // A draft has no optional part: its text, session and time are stored together.
  static const auto codec =
      json::record<R>("CardDraft").field("text", &R::text).field("session", &R::session).field("at", &R::at);
  return codec;
}

const json::Record<RiskNote>& json_codec(json::Tag<RiskNote>) {
  using R = RiskNote;
  // All four are required, `partial` included, so a note that does not say whether it is partial
  // is not read as a complete one.
  static const auto codec = json::record<R>("RiskNote")
                                .field("level", &R::level)
                                .field("why", &R::why)
                                .field("from", &R::from)
                                .field("partial", &R::partial);
  return codec;
}

const json::Record<CardNote>& json_codec(json::Tag<CardNote>) {
  using R = CardNote;
  static const auto codec =
      json::record<R>("CardNote").field("by", &R::by).field("words", &R::words).field("at", &R::at);
  return codec;
}

const json::Record<LandingScope>& json_codec(json::Tag<LandingScope>) {
  using R = LandingScope;
  // Both parts may be absent, so an empty scope can be read, unlike the landing work below, which
  // needs all its fields.
  static const auto codec =
      json::record<R>("LandingScope").field("sessions", &R::sessions, maybe).field("repository", &R::repository, maybe);
  return codec;
}

const json::Record<LandingWork>& json_codec(json::Tag<LandingWork>) {
  using R = LandingWork;
  // The key is repositoryPath while the member is repository_path; the other keys match their
  // members.
  static const auto codec = json::record<R>("LandingWork")
                                .field("session", &R::session)
                                .field("repositoryPath", &R::repository_path)
                                .field("branch", &R::branch)
                                .field("head", &R::head);
  return codec;
}

const json::Record<Pending>& json_codec(json::Tag<Pending>) {
  using R = Pending;
  // The id, folder, written and reason fields are required. The other six may be missing, so code
  // that uses them has to cope with their default values.
  static const auto codec = json::record<R>("Pending")
                                .field("id", &R::id)
                                .field("status", &R::status, maybe)
                                .field("folder", &R::folder)
                                .field("written", &R::written)
                                .field("theirs", &R::theirs, maybe)
                                .field("reason", &R::reason)
                                .field("line", &R::line, maybe)
                                .field("made", &R::made, maybe)
                                .field("now", &R::now, maybe)
                                .field("stranded", &R::stranded, maybe);
  return codec;
}

}  // namespace morvik::ide
