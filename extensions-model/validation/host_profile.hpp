#pragma once
// What this host offers extensions, as far as the manifest model uses it: the first-party
// publishers, the rooms panels and layouts may name, the kinds of event an extension may be told
// of, and whether the editor and agent profiles are open. A stand-in for the host profile's own
// reader: the built-in values only.

#include <map>
#include <string>
#include <vector>

namespace morvik::extensions {

struct HostProfile {
  std::vector<std::string> first_party;
  std::vector<std::string> places;
  std::map<std::string, std::string> aliases;  // alias to place
  std::vector<std::string> event_kinds;
  bool editor = false;
  bool agent_profiles = false;
};

// This host's profile.
const HostProfile& built_in_host_profile();

}  // namespace morvik::extensions
