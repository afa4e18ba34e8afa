/*
 * Tells whether the SSH port of a kept machine answers, without signing in. The stored address
 * goes through the person's SSH configuration to find which host and port a connection would reach
 * first, and that target is tried on a separate thread while the caller waits for a limited time.
 * When the configuration can't be consulted, the address itself is tried, with port 22 unless it
 * names one.
 */
#include "ide/elsewhere/reachability.hpp"

#include <charconv>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/clock.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/child_runner.hpp"
#include "platform/find_program.hpp"
#include "platform/port_answers.hpp"

namespace morvik::ide {
namespace {

// Limits running ssh to read its configuration, which happens before the caller's wait begins and
// isn't counted in it.
constexpr std::chrono::seconds k_config_limit{3};
constexpr std::chrono::seconds k_connect_limit{3};

bool is_none(std::string_view value) {
  return value.size() == 4 && std::tolower(static_cast<unsigned char>(value[0])) == 'n' &&
         std::tolower(static_cast<unsigned char>(value[1])) == 'o' &&
         std::tolower(static_cast<unsigned char>(value[2])) == 'n' &&
         std::tolower(static_cast<unsigned char>(value[3])) == 'e';
}

// The first jump host of a "proxyjump" value; none when its port cannot be read.
std::optional<ProbeTarget> first_jump(std::string_view value) {
  // Jump hosts are listed in the order they are passed through, so only the first is contacted
  // directly. "me@gate:2200,inner" gives "gate" and 2200; without a port it is 22.
  std::string_view jump = text::trim_white_space(value.substr(0, value.find(',')));
  while (jump.starts_with("ssh://")) jump.remove_prefix(6);
  if (const std::size_t at = jump.rfind('@'); at != std::string_view::npos) jump = jump.substr(at + 1);
  const std::size_t colon = jump.rfind(':');
  if (colon == std::string_view::npos) return ProbeTarget{std::string(jump), 22};
  const auto port = read_port_number(jump.substr(colon + 1));
  if (!port) return std::nullopt;
  return ProbeTarget{std::string(jump.substr(0, colon)), *port};
}

}  // namespace

// Expects "key value" lines and takes the first match. The space after the key is required, so a
// longer key that merely begins with it doesn't match: "port 2222" gives "2222" for "port".
std::optional<std::string> ssh_config_value(std::string_view output, std::string_view key) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      return std::string(text::trim_white_space(line.substr(key.size() + 1)));
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return std::nullopt;
}

ProbeTarget probe_target(const MachineAddress& address) {
  const ProbeTarget own{address.host, address.port.value_or(22)};
  const auto ssh = platform::find_program("ssh");
  if (!ssh) return own;
  platform::Command command;
  command.program = ssh->string();
  // With -G, ssh prints the settings it would use for the destination and exits without
  // connecting. The port is passed along so that it takes precedence over one in the
  // configuration.
  command.args = {"-G"};
  if (address.port) command.args.insert(command.args.end(), {"-p", std::to_string(*address.port)});
  // The destination is checked to hold no option, and comes after "--" all the same.
  command.args.insert(command.args.end(), {"--", machine_destination(address)});
  const auto ran = platform::spawn_child_captured(std::move(command), k_config_limit);
  if (!ran || ran->status != 0) return own;
  const std::string output = text::lossy_utf8(ran->stdout_bytes);
  // Looked at before "hostname", because a machine behind a jump host may not be reachable
  // directly. "none" is how SSH spells no jump host.
  if (const auto jump = ssh_config_value(output, "proxyjump"); jump && !is_none(*jump))
    return first_jump(*jump).value_or(own);
  // "hostname" holds the real name behind an alias, which is what a plain connection needs.
  if (const auto host = ssh_config_value(output, "hostname")) {
    const auto port = ssh_config_value(output, "port");
    return ProbeTarget{*host, port ? read_port_number(*port).value_or(22) : std::uint16_t{22}};
  }
  return own;
}

std::expected<nlohmann::ordered_json, std::string> machine_reachable(const std::filesystem::path& data_folder,
                                                                     std::string_view id,
                                                                     std::chrono::milliseconds wait) {
  const auto found = find_machine(data_folder, id);
  if (!found) return std::unexpected(found.error());
  const ProbeTarget target = probe_target(found->address);
  // The probe may outlive the wait: it owns its copy of the target and the sending end.
  auto answer = std::make_shared<std::promise<bool>>();
  auto arrived = answer->get_future();
  // Detached, so a slow connection can't hold the caller. A future from a promise doesn't block
  // when destroyed, as one from std::async would.
  std::thread([answer, target] {
    answer->set_value(platform::port_answers(target.host, target.port, k_connect_limit));
  }).detach();
  // A late answer counts as unreachable, and get is called only once the value is there, so it
  // can't block.
  const bool reachable = arrived.wait_for(wait) == std::future_status::ready && arrived.get();
  return nlohmann::ordered_json{{"reachable", reachable}, {"checkedAt", now_secs()}};
}

}  // namespace morvik::ide
