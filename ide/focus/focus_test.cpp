/*
 * Checks which JSON texts are accepted as a focus, then records three focuses in a row into one
 * slot. The three share the slot on purpose, since each must wipe what the one before left.
 */
#include "ide/focus/focus.hpp"

#include <gtest/gtest.h>

#include "common/sync/poisonable.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {
namespace {

TEST(Focus, WhatTheInterfaceSendsIsReadOrRefusedWhole) {
  struct Case {
    std::string text;
    bool read;
  };
  // An absent or null optional member is fine, but `mode` is not optional, so null is refused
  // there.
  const std::vector<Case> cases = {
      {R"({})", true},
      {R"({"project": "Shop", "room": "code", "root": "/r", "file": "a.c", "mode": "x", "at": 5, "other": [1]})", true},
      {R"({"project": null, "file": null})", true},
      {R"({"at": -1})", false},
      {R"({"at": 1.5})", false},
      {R"({"mode": null})", false},
      {R"({"project": 5})", false},
      {R"({"room": "a", "room": "b"})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_focus(c.text).has_value(), c.read) << c.text;
}

TEST(Focus, RecordingReplacesTheWholeRecordWithTheModeAndTheTime) {
  sync::Poisonable<Focus> slot;
  SetAsideState set_aside;
  record_plain_project(set_aside, "Plain", {}, {});

  // The sent mode and time are both wrong on purpose: "orchestrated" and 5 must come out as
  // "plain" and 1000.
  record_focus(slot, set_aside,
               read_focus(R"({"project": "Plain", "file": "a.c", "mode": "orchestrated", "at": 5})").value(), 1000);
  EXPECT_EQ(**slot.lock(), (Focus{"Plain", "plain", std::nullopt, std::nullopt, "a.c", 1000}));

  record_focus(slot, set_aside, read_focus(R"({"project": "Shop", "mode": "plain"})").value(), 1001);
  EXPECT_EQ(**slot.lock(), (Focus{"Shop", "orchestrated", std::nullopt, std::nullopt, std::nullopt, 1001}));

  // An empty focus still counts as news: it clears the project and stamps 1002.
  record_focus(slot, set_aside, read_focus("{}").value(), 1002);
  EXPECT_EQ(**slot.lock(), (Focus{std::nullopt, "orchestrated", std::nullopt, std::nullopt, std::nullopt, 1002}));
}

}  // namespace
}  // namespace morvik::ide
