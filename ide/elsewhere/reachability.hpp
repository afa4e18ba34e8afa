#pragma once
// Whether a listed machine answers at all, without signing in: the person's SSH client is asked how
// it would reach the machine (`ssh -G`, which connects nowhere), and only a TCP connection to that
// endpoint, or to the first jump host, is tried.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ide/elsewhere/machines.hpp"

namespace morvik::ide {

struct ProbeTarget {
  std::string host;
  std::uint16_t port = 22;
  bool operator==(const ProbeTarget&) const = default;
};

// The rest of the first line of `output` that begins with `key` and a space, trimmed; none without.
std::optional<std::string> ssh_config_value(std::string_view output, std::string_view key);

// Where a probe of `address` goes: the address's own host and port (22 by default), or what the SSH
// client's configuration names instead (the first jump host, else the host name and port). The
// client is started as `ssh -G [-p PORT] -- DESTINATION` for at most 3 s; when it is missing or
// fails, the address's own host and port stand.
ProbeTarget probe_target(const MachineAddress& address);

// {"reachable", "checkedAt"} for the listed machine `id`, or the sentence of `find_machine`. The
// connection is tried on a thread of its own and given up after `wait` (6 s by default).
std::expected<nlohmann::ordered_json, std::string> machine_reachable(
    const std::filesystem::path& data_folder, std::string_view id,
    std::chrono::milliseconds wait = std::chrono::seconds(6));

}  // namespace morvik::ide
