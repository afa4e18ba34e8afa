/*
 * Holds the JSON form of the work kinds and of the two word lists they use. One codec serves
 * writing and reading, so both directions change together; the two functions at the end only pass
 * through it.
 */
#include "ide/board/work_kind.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

// Each enumerator needs its row here to have a word in the JSON.
const json::Words<PersonOnly>& json_codec(json::Tag<PersonOnly>) {
  static const json::Words<PersonOnly> codec(
      "PersonOnly",
      {{"passphrase", PersonOnly::passphrase}, {"money", PersonOnly::money}, {"account", PersonOnly::account}});
  return codec;
}

const json::Words<Touches>& json_codec(json::Tag<Touches>) {
  static const json::Words<Touches> codec(
      "Touches", {{"compileSlot", Touches::compile_slot}, {"memory", Touches::memory}, {"crash", Touches::crash}});
  return codec;
}

// The "kind" word picks the alternative. Units carry nothing else; the other three add one key
// each, and of those only personOnly is marked as defaulted, so it may be left out.
const json::Union<WorkKind>& json_codec(json::Tag<WorkKind>) {
  static const auto codec =
      json::Union<WorkKind>::internal("WorkKind", "kind")
          .unit<SeenWork>("seen")
          .unit<EngineWork>("engine")
          .unit<SpansRepositoriesWork>("spansRepositories")
          .unit<LandingWorkKind>("landing")
          .unit<IdeReleaseWork>("ideRelease")
          .fields("personDecision", json::Record<PersonDecisionWork>::variant("WorkKind", "PersonDecision")
                                        .field("recommendation", &PersonDecisionWork::recommendation))
          .fields("permissionBlock", json::Record<PermissionBlockWork>::variant("WorkKind", "PermissionBlock")
                                         .field("personOnly", &PermissionBlockWork::person_only, json::defaulted))
          .fields("machine",
                  json::Record<MachineWork>::variant("WorkKind", "Machine").field("touches", &MachineWork::touches));
  return codec;
}

// Text already in out is kept, since the object is added at its end.
void serialize_work_kind(const WorkKind& work, std::string& out) { out += json::write_text(work); }

std::expected<WorkKind, std::string> deserialize_work_kind(const json::Value& value) {
  return json::read_value<WorkKind>(value);
}

}  // namespace morvik::ide
