/*
 * Describes how an AccountRef maps to JSON, one field per member, through a table built on the
 * first call and shared by later ones.
 */
#include "ide/agents/account_ref.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Record<AccountRef>& json_codec(json::Tag<AccountRef>) {
  static const auto codec = json::Record<AccountRef>("AccountRef")
                                .field("vendor", &AccountRef::vendor)
                                .field("id", &AccountRef::id)
                                .field("label", &AccountRef::label)
                                .array_form();
  return codec;
}

}  // namespace morvik::ide
