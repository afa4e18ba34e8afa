#pragma once
// The person's list of places on other machines, each an SSH destination and a folder there,
// optionally tied to a project, kept in `elsewhere.json` in the data folder. Every connection goes
// through the person's own SSH client; nothing here signs in or holds a key.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// A typed address once it passed every check: `host` and `user` only hold letters, digits, '.',
// '-' and '_', and neither begins with '-' (so neither can be read as an option), `user` is never "git", and `path`
// holds no quote, backtick, '$', line break or NUL.
struct MachineAddress {
  std::string host;
  std::string path;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;

  bool operator==(const MachineAddress&) const = default;
};

std::expected<MachineAddress, std::string> parse_machine_address(std::string_view input);

// "user@host:path", or "ssh://user@host:port/path" when there is a port.
std::string machine_address_text(const MachineAddress& address);

// The last part of the folder without ".git", or the host when that leaves nothing or "~".
std::string machine_display_name(const MachineAddress& address);

// An unsigned 16-bit decimal number, with an optional leading "+"; none for anything else.
std::optional<std::uint16_t> read_port_number(std::string_view text);

// "user@host", or the host alone.
std::string machine_destination(const MachineAddress& address);

// One stored entry of `elsewhere.json`.
struct KeptMachine {
  std::string id;
  std::string address;
  std::optional<std::string> project;
  std::uint64_t added_at = 0;

  bool operator==(const KeptMachine&) const = default;
};
const json::Record<KeptMachine>& json_codec(json::Tag<KeptMachine>);

std::filesystem::path machines_file(const std::filesystem::path& data_folder);

// The list as stored; none when the file does not exist. Fails with "{file} could not be opened
// ({error})." or "{file} could not be read ({error}); it has been left untouched.".
std::expected<std::vector<KeptMachine>, std::string> read_machines(const std::filesystem::path& data_folder);

struct FoundMachine {
  KeptMachine kept;
  MachineAddress address;
};
// The first entry with `id` and its address; "There is no machine {id} in the list." when none.
std::expected<FoundMachine, std::string> find_machine(const std::filesystem::path& data_folder, std::string_view id);

// The list of machines of one data folder, with the lock that lets this program change it one
// change at a time. Start-up registers one.
struct MachinesStore {
  explicit MachinesStore(std::filesystem::path folder) : data_folder(std::move(folder)) {}
  const std::filesystem::path data_folder;
  std::mutex changes;
};

// Each command answers the whole list after it (entries whose address no longer parses left out),
// or one sentence. A change reads, changes and replaces the file under the store's lock, and writes
// through a uniquely named sibling, so two changes at once never lose one another and an unreadable
// file is never replaced.
std::expected<nlohmann::ordered_json, std::string> machines_list(const std::filesystem::path& data_folder);
std::expected<nlohmann::ordered_json, std::string> machines_add(MachinesStore& machines, std::string_view address,
                                                                std::optional<std::string_view> project,
                                                                std::uint64_t now);
std::expected<nlohmann::ordered_json, std::string> machines_remove(MachinesStore& machines, std::string_view id);

// The entry the interface shows for one address; `id` and `project` null when not given.
nlohmann::ordered_json machine_entry_json(const MachineAddress& address, const std::optional<std::string>& id,
                                          const std::optional<std::string>& project);

}  // namespace morvik::ide
