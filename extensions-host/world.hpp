#pragma once
// The world `morvik:extension` (extensions-host/wit/extension.wit) as the host checks programs
// against it: its shared types, the functions of the interfaces a program imports, and the five
// functions of `morvik:extension/guest` it must export. Field and case names and their order are
// the interface's.

#include <string>
#include <vector>

#include "extensions-host/wasm/component_types.hpp"

namespace morvik::extensions {

using wasm::component::FuncSig;
using wasm::component::ValueTypePtr;

struct WorldTypes {
  ValueTypePtr error_cause;
  ValueTypePtr host_error;
  ValueTypePtr action_door;
  ValueTypePtr action_tool;
  ValueTypePtr action_gate;
  ValueTypePtr runtime_action;
  ValueTypePtr file_root;
  ValueTypePtr file_place;
  ValueTypePtr fetch_request;
  ValueTypePtr fetch_answer;
  ValueTypePtr run_request;
  ValueTypePtr run_output;
  ValueTypePtr repository_summary;
  ValueTypePtr project_summary;
  ValueTypePtr brain_view;
  ValueTypePtr event;
  ValueTypePtr requester;
};
const WorldTypes& world_types();

// A function or a type one interface of the world defines.
struct WorldItem {
  std::string name;
  ValueTypePtr type;  // a type the interface exports
  FuncSig sig;        // a function, when `type` is null
};

struct WorldInterface {
  std::string name;  // "morvik:extension/log"
  std::vector<WorldItem> items;
};

// The eleven imported interfaces, in the order the host defines them.
const std::vector<WorldInterface>& world_imports();
// `morvik:extension/guest`: its types and its five functions, in the world's order.
const WorldInterface& world_guest();
inline constexpr char k_guest_interface[] = "morvik:extension/guest";

}  // namespace morvik::extensions
