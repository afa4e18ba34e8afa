/*
 * Defines how a board item is stored as JSON and how its group follows from its status. The codecs
 * build on each other, from status words up to the whole item, and serialize_board_item and
 * parse_board_item use the top one. Writing puts out the item as it stands, while parsing also
 * brings older shapes up to date: a quiet status, a missing start time and the stored group are
 * all settled before the item is handed back. Code that changes a status or start time has to work
 * out the group again with group_for_status.
 */
#include "ide/board/board_item.hpp"

#include "common/json/read.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

// Which part of the board an item is shown in. Only a waiting item depends on whether it was
// started: work that began and now waits stays under working, while work not yet begun is next.
// For the other statuses the flag makes no difference.
ItemGroup group_for_status(ItemStatus status, bool started) {
  switch (status) {
    case ItemStatus::starting:
    case ItemStatus::working:
    case ItemStatus::paused:
    case ItemStatus::investigating:
      return ItemGroup::working;
    case ItemStatus::waiting:
      return started ? ItemGroup::working : ItemGroup::next;
    case ItemStatus::needs_you:
    case ItemStatus::blocked:
      return ItemGroup::needs_you;
    case ItemStatus::finished:
    case ItemStatus::landed:
    case ItemStatus::stopped:
      return ItemGroup::done;
    // Items read by parse_board_item do not arrive here as quiet, because it turns that status
    // into waiting first.
    case ItemStatus::quiet:
      return ItemGroup::next;
  }
  return ItemGroup::next;
}

const json::Words<ItemStatus>& json_codec(json::Tag<ItemStatus>) {
  using S = ItemStatus;
  // These words are both the stored form and, through status_word, the text used in change
  // messages. Some hold a space and all start with a capital, so they must be matched exactly, as
  // in "Needs you".
  static const json::Words<S> codec("ItemStatus", {{"Starting", S::starting},
                                                   {"Working", S::working},
                                                   {"Waiting", S::waiting},
                                                   {"Needs you", S::needs_you},
                                                   {"Blocked", S::blocked},
                                                   {"Finished", S::finished},
                                                   {"Landed", S::landed},
                                                   {"Stopped", S::stopped},
                                                   {"Paused", S::paused},
                                                   {"Quiet", S::quiet},
                                                   {"Investigating", S::investigating}});
  return codec;
}

const json::Words<ItemGroup>& json_codec(json::Tag<ItemGroup>) {
  using G = ItemGroup;
  static const json::Words<G> codec(
      "ItemGroup", {{"needs-you", G::needs_you}, {"working", G::working}, {"next", G::next}, {"done", G::done}});
  return codec;
}

const json::Record<Owner>& json_codec(json::Tag<Owner>) {
  static const auto codec = json::record<Owner>("Owner")
                                .field("session", &Owner::session)
                                .field("label", &Owner::label)
                                .field("role", &Owner::role)
                                .field("level", &Owner::level, json::optional);
  return codec;
}

const json::Record<Parent>& json_codec(json::Tag<Parent>) {
  static const auto codec = json::record<Parent>("Parent").field("seat", &Parent::seat).field("id", &Parent::id);
  return codec;
}

const json::Union<WaitingOn>& json_codec(json::Tag<WaitingOn>) {
  // No tag is written, so the key itself tells the two shapes apart: {"card":...} is a card to
  // wait for, and {"reason":...} a stated reason. The two records must therefore not come to share
  // the same keys.
  static const auto codec =
      json::Union<WaitingOn>::untagged("WaitingOn")
          .fields("card", json::record<WaitingOnCard>("WaitingOnCard").field("card", &WaitingOnCard::card))
          .fields("reason", json::record<WaitingOnReason>("WaitingOnReason").field("reason", &WaitingOnReason::reason));
  return codec;
}

const json::Record<Commit>& json_codec(json::Tag<Commit>) {
  static const auto codec = json::record<Commit>("Commit").field("sha", &Commit::sha).field("branch", &Commit::branch);
  return codec;
}

const json::Record<Tests>& json_codec(json::Tag<Tests>) {
  static const auto codec = json::record<Tests>("Tests")
                                .field("passed", &Tests::passed)
                                .field("failed", &Tests::failed)
                                .field("suite", &Tests::suite);
  return codec;
}

const json::Record<Evidence>& json_codec(json::Tag<Evidence>) {
  // Each part may be missing on its own, so evidence can be a commit alone, a test run alone or
  // any mix of the three.
  static const auto codec = json::record<Evidence>("Evidence")
                                .field("commit", &Evidence::commit, json::optional)
                                .field("tests", &Evidence::tests, json::optional)
                                .field("pictures", &Evidence::pictures, json::optional);
  return codec;
}

const json::Record<BoardItem>& json_codec(json::Tag<BoardItem>) {
  using I = BoardItem;
  constexpr auto none = json::optional;
  // For the later members of the item: a line without the key still reads, and an empty value is
  // left out when writing. Evidence is defaulted only, so its key is written even when it holds
  // nothing.
  constexpr auto sparse = json::defaulted | json::omit_empty;
  static const auto codec = json::record<I>("BoardItem")
                                .field("id", &I::id)
                                .field("seat", &I::seat)
                                .field("title", &I::title)
                                .field("work", &I::work)
                                .field("raisedAt", &I::raised_at)
                                .field("address", &I::address)
                                .field("owner", &I::owner, none)
                                .field("status", &I::status)
                                .field("startedAt", &I::started_at, none)
                                .field("group", &I::group)
                                .field("evidence", &I::evidence, json::defaulted)
                                .field("waitingOn", &I::waiting_on, none)
                                .field("parent", &I::parent, none)
                                .field("createdAt", &I::created_at)
                                .field("changedAt", &I::changed_at)
                                .field("investigation", &I::investigation, sparse)
                                .field("findings", &I::findings, sparse)
                                .field("picked", &I::picked, sparse)
                                .field("outputs", &I::outputs, sparse);
  return codec;
}

void serialize_board_item(const BoardItem& item, std::string& out) {
  json::Writer w;
  json::write(w, item);
  out += w.text();
}

std::expected<BoardItem, std::string> parse_board_item(std::string_view line) {
  // A board line is one value in which a repeated key counts with its last value, nested records
  // included.
  const json::Document doc = json::parse_partial(line, json::Keys::last_wins);
  json::Reader r(json::Road::text, &doc);
  BoardItem item;
  const bool ok = doc.root().kind == json::Kind::error ? r.syntax_error() : json::read(doc.root(), r, item);
  if (!ok) return std::unexpected(r.message());
  // A root that was read well may still belong to a document with an error, such as text after the
  // value, so the line is refused here. Coming second, this check lets a message about a wrong
  // field win over one about syntax.
  if (doc.has_error()) return std::unexpected(doc.error_with_position());

  // A quiet item becomes a waiting one and keeps whatever start time it has, often none. In any
  // other status, a line without the startedAt key counts as started when it was created. The test
  // is for the key, not its value, so an item written as not started stays so.
  if (item.status == ItemStatus::quiet) {
    item.status = ItemStatus::waiting;
  } else if (!doc.root().find("startedAt")) {
    item.started_at = item.created_at;
  }
  // The group in the line is overwritten, so it cannot disagree with the status. A line with
  // "Quiet" and no startedAt ends up waiting in next; one with "Waiting" and no startedAt is given
  // its creation time and ends up in working.
  item.group = group_for_status(item.status, item.started_at.has_value());
  return item;
}

std::expected<ItemStatus, std::string> deserialize_item_status(const json::Value& value) {
  return json::read_value<ItemStatus>(value);
}

std::expected<Evidence, std::string> deserialize_evidence(const json::Value& value) {
  return json::read_value<Evidence>(value);
}

// Takes the word from the codec's own table, so messages and stored items cannot come to use
// different words.
std::string_view status_word(ItemStatus status) { return json_codec(json::Tag<ItemStatus>{}).word(status); }

}  // namespace morvik::ide
