/*
 * Turns typed text into a checked SSH destination and folder, and keeps a list of such places in a
 * JSON file. parse_machine_address is the gate: an address is parsed before it is stored, and
 * stored text is parsed again whenever an entry is listed or found. Changes go through a
 * MachinesStore, whose lock is held from reading the file to replacing it, while listing and
 * finding read without it. Failures come back as one sentence in the unexpected value.
 */
#include "ide/elsewhere/machines.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// Compares plain ASCII ranges, so the answer doesn't depend on the locale and bytes of accented
// letters are refused.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}
// Never beginning with '-', so no name can be read as an SSH or git option.
bool is_name(std::string_view text) {
  return !text.empty() && text.front() != '-' && std::ranges::all_of(text, is_name_char);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The object at the top of the stored file, there only to give the list its "machines" key.
struct MachinesFile {
  std::vector<KeptMachine> machines;
};
const json::Record<MachinesFile>& json_codec(json::Tag<MachinesFile>) {
  static const auto codec =
      json::record<MachinesFile>("File").field("machines", &MachinesFile::machines, json::defaulted);
  return codec;
}

std::expected<void, std::string> write_machines(const std::filesystem::path& data_folder,
                                                const std::vector<KeptMachine>& machines) {
  // The trailing newline is part of the stored format, which the tests compare byte for byte.
  const std::string text = json::write_text(MachinesFile{machines}, json::Layout::pretty) + "\n";
  if (auto written = fs::write_file_atomic(machines_file(data_folder), text); !written)
    return std::unexpected("could not keep the list of machines (" + written.error().sentence() + ")");
  return {};
}

// Gives the number in an id of the form "m7", which machines_add uses to choose the next id. An id
// such as "x9", "m" or "m7a", or a number too large for 64 bits, gives none.
std::optional<std::uint64_t> id_number(std::string_view id) {
  if (!id.starts_with('m')) return std::nullopt;
  id.remove_prefix(1);
  if (id.starts_with('+')) id.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), n);
  if (id.empty() || error != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return n;
}

}  // namespace

// The target type sets the range: 70000 doesn't fit 16 bits, so from_chars reports an error rather
// than wrapping. from_chars takes no '+' itself, so one is removed first; a second one, or a '-',
// fails.
std::optional<std::uint16_t> read_port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops quietly at the first character that isn't a digit, so "22x" would read as 22
  // without the check that everything was consumed.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// The field names and their order are the stored format. An entry without a project is written
// with no "project" key at all, and the tests also read entries where it is null.
const json::Record<KeptMachine>& json_codec(json::Tag<KeptMachine>) {
  static const auto codec = json::record<KeptMachine>("Kept")
                                .field("id", &KeptMachine::id)
                                .field("address", &KeptMachine::address)
                                .field("project", &KeptMachine::project, json::defaulted | json::omit_empty)
                                .field("addedAt", &KeptMachine::added_at);
  return codec;
}

std::expected<MachineAddress, std::string> parse_machine_address(std::string_view input) {
  // White space is trimmed on both sides of the quote removal, so " ' me@box:/srv/app ' " loses
  // both layers. Quotes needn't match or come in pairs.
  std::string_view text = text::trim_white_space(input);
  while (!text.empty() && (text.front() == '\'' || text.front() == '"')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\'' || text.back() == '"')) text.remove_suffix(1);
  text = text::trim_white_space(text);
  // The messages quote this trimmed copy, while text goes on as a view into input.
  const std::string address(text);
  if (text.empty())
    return std::unexpected(
        "Say where the code is: user@host:/path, or a name from your SSH configuration and a folder (host:/path).");
  if (starts_with_nocase(text, "http://") || starts_with_nocase(text, "https://"))
    return std::unexpected(address +
                           " is a web address. For a repository on GitHub or elsewhere, add it as a repository; for "
                           "a machine, give user@host:/path.");
  // A drive letter counts only when a slash or backslash follows the colon, so "c:/code" is
  // refused here while "c:code" goes on as machine "c" and folder "code".
  if (text.starts_with("\\\\") ||
      (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\')))
    return std::unexpected(address + " is a folder on this computer: add it to a project as a folder.");

  MachineAddress out;
  std::string_view before;
  std::string_view path;
  // Declared outside the branch because path becomes a view into it and is still read after the
  // branch ends.
  std::string ssh_path;
  if (starts_with_nocase(text, "ssh://")) {
    const std::string_view rest = text.substr(6);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      return std::unexpected(address + " names a machine but no folder there: add /the/folder.");
    before = rest.substr(0, slash);
    const std::string_view after = rest.substr(slash + 1);
    ssh_path = !after.empty() && after.starts_with('~') ? std::string(after) : "/" + std::string(after);
    path = ssh_path;
    if (const std::size_t colon = before.rfind(':'); colon != std::string_view::npos) {
      const std::string_view port_text = before.substr(colon + 1);
      out.port = read_port_number(port_text);
      if (!out.port) return std::unexpected(std::string(port_text) + " is not a port number.");
      before = before.substr(0, colon);
    }
  } else {
    // Splits at the first colon, so the folder may hold more of them: "me@box:/a:b@c" gives
    // "me@box" and "/a:b@c".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
      return std::unexpected(address + " isn't a machine and a folder: write it as user@host:/path.");
    before = text.substr(0, colon);
    path = text.substr(colon + 1);
  }
  std::string_view host = before;
  // Splits at the first '@'; a second one stays in host, where is_name refuses it. "@box:/x" gives
  // an empty account rather than none, and that is refused too.
  if (const std::size_t at = before.find('@'); at != std::string_view::npos) {
    out.user = std::string(before.substr(0, at));
    host = before.substr(at + 1);
  }
  // Compared exactly, so "Git@host:x" passes as an ordinary account. It comes before the name
  // checks so that a git address gets its own advice.
  if (out.user == "git")
    return std::unexpected(address +
                           " is a git address — a hosting service's, which gives no shell. Add it as a repository: "
                           "it is downloaded with your own git sign-in.");
  if (out.user && !is_name(*out.user))
    return std::unexpected("\"" + *out.user + "\" is not an account name SSH would take.");
  if (!is_name(host)) return std::unexpected("\"" + std::string(host) + "\" is not a machine's name or address.");
  // Trimmed again because white space may follow the colon: "box: /srv" gives "/srv", and "box: ~
  // " gives "~".
  path = text::trim_white_space(path);
  if (path.empty())
    return std::unexpected(address +
                           " names a machine but no folder there: add the folder after the colon (host:/srv/app).");
  // The explicit length keeps the NUL in the set; a view made from the bare literal would end just
  // before it.
  if (path.find_first_of(std::string_view("'`$\n\r\0", 7)) != std::string_view::npos)
    return std::unexpected(
        "A folder there with a quote, a $ or a backtick in its name can't be opened safely; open a terminal there "
        "and work from its parent.");
  out.host = std::string(host);
  out.path = std::string(path);
  return out;
}

std::string machine_destination(const MachineAddress& address) {
  return address.user ? *address.user + "@" + address.host : address.host;
}

std::string machine_address_text(const MachineAddress& address) {
  if (address.port) {
    return "ssh://" + machine_destination(address) + ":" + std::to_string(*address.port) +
           (address.path.starts_with('/') ? "" : "/") + address.path;
  }
  return machine_destination(address) + ":" + address.path;
}

// Trailing slashes go first, since otherwise the last part would be empty: "/srv/app.git/" becomes
// "/srv/app.git", then "app.git", then "app". Repeated endings all go, so "site.git.git" gives
// "site", and "/" leaves nothing and falls back to the host.
std::string machine_display_name(const MachineAddress& address) {
  std::string_view path = address.path;
  while (path.ends_with('/')) path.remove_suffix(1);
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(slash + 1);
  while (path.ends_with(".git")) path.remove_suffix(4);
  if (path.empty() || path == "~") return address.host;
  return std::string(path);
}

std::filesystem::path machines_file(const std::filesystem::path& data_folder) { return data_folder / "elsewhere.json"; }

std::expected<std::vector<KeptMachine>, std::string> read_machines(const std::filesystem::path& data_folder) {
  const auto file = machines_file(data_folder);
  const auto bytes = fs::read_state_bytes(file, 16 * 1024 * 1024);
  if (!bytes) {
    // Only a missing file counts as an empty list. Any other failure must stay an error, or
    // machines_add would go on from an empty list and replace the entries still on disk.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return std::vector<KeptMachine>{};
    return std::unexpected(file.string() + " could not be opened (" + bytes.error().reason + ").");
  }
  auto parsed = json::read_text<MachinesFile>(*bytes);
  if (!parsed)
    return std::unexpected(file.string() + " could not be read (" + parsed.error() + "); it has been left untouched.");
  return std::move(parsed->machines);
}

// An entry whose address no longer parses is found but answers with the parse error, although
// machines_list leaves it out.
std::expected<FoundMachine, std::string> find_machine(const std::filesystem::path& data_folder, std::string_view id) {
  auto machines = read_machines(data_folder);
  if (!machines) return std::unexpected(std::move(machines.error()));
  const auto kept = std::ranges::find(*machines, id, &KeptMachine::id);
  if (kept == machines->end()) return std::unexpected("There is no machine " + std::string(id) + " in the list.");
  auto address = parse_machine_address(kept->address);
  if (!address) return std::unexpected(std::move(address.error()));
  return FoundMachine{*kept, std::move(*address)};
}

nlohmann::ordered_json machine_entry_json(const MachineAddress& address, const std::optional<std::string>& id,
                                          const std::optional<std::string>& project) {
  // Writes an explicit null, so every entry carries the same keys whether or not a value is known.
  auto optional = [](const std::optional<std::string>& text) -> nlohmann::ordered_json {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  return nlohmann::ordered_json{{"id", optional(id)},
                                {"address", machine_address_text(address)},
                                {"name", machine_display_name(address)},
                                {"host", address.host},
                                {"user", optional(address.user)},
                                {"path", address.path},
                                {"project", optional(project)}};
}

std::expected<nlohmann::ordered_json, std::string> machines_list(const std::filesystem::path& data_folder) {
  const auto machines = read_machines(data_folder);
  if (!machines) return std::unexpected(machines.error());
  auto out = nlohmann::ordered_json::array();
  for (const auto& kept : *machines) {
    if (const auto address = parse_machine_address(kept.address))
      out.push_back(machine_entry_json(*address, kept.id, kept.project));
  }
  return out;
}

// Refuses an address that already stands in the list for the same project; the same address under
// another project, or under none, is a separate entry.
std::expected<nlohmann::ordered_json, std::string> machines_add(MachinesStore& machines_store, std::string_view address,
                                                                std::optional<std::string_view> project,
                                                                std::uint64_t now) {
  const auto parsed = parse_machine_address(address);
  if (!parsed) return std::unexpected(parsed.error());
  std::optional<std::string> for_project;
  if (project) {
    const auto trimmed = text::trim_white_space(*project);
    // A project of nothing but white space counts as no project, so it can't make a second entry
    // beside one added without a project.
    if (!trimmed.empty()) for_project = std::string(trimmed);
  }
  const std::string text = machine_address_text(*parsed);
  const std::filesystem::path& data_folder = machines_store.data_folder;
  {
    // Held from the read to the write: two adds reading the same list would choose the same id,
    // and the later write would drop the earlier entry. It covers only callers sharing this store.
    std::lock_guard lock(machines_store.changes);
    auto machines = read_machines(data_folder);
    if (!machines) return std::unexpected(std::move(machines.error()));
    for (const auto& kept : *machines) {
      if (kept.address == text && kept.project == for_project)
        return std::unexpected(text + " is already in the list" + (for_project ? " for " + *for_project : "") + ".");
    }
    // Hidden entries count too, while ids without a number count as 0: with "m1", "m7" and "x9"
    // the next is "m8". The number isn't remembered elsewhere, so removing the highest entry frees
    // its id.
    std::uint64_t largest = 0;
    for (const auto& kept : *machines) largest = std::max(largest, id_number(kept.id).value_or(0));
    machines->push_back({"m" + std::to_string(largest + 1), text, for_project, now});
    if (auto written = write_machines(data_folder, *machines); !written) return std::unexpected(written.error());
  }
  // Read afresh once the lock is released, so the answer may already include another thread's
  // change.
  return machines_list(data_folder);
}

std::expected<nlohmann::ordered_json, std::string> machines_remove(MachinesStore& machines_store, std::string_view id) {
  const std::filesystem::path& data_folder = machines_store.data_folder;
  {
    std::lock_guard lock(machines_store.changes);
    auto machines = read_machines(data_folder);
    if (!machines) return std::unexpected(std::move(machines.error()));
    // Removes each entry with this id, since a file edited by hand may repeat one. The stored
    // address isn't parsed, so entries hidden from the list can still be removed.
    const auto removed = std::erase_if(*machines, [&](const KeptMachine& kept) { return kept.id == id; });
    // Returns before writing, so an unknown id leaves the file as it was.
    if (removed == 0) return std::unexpected("There is no machine " + std::string(id) + " in the list.");
    if (auto written = write_machines(data_folder, *machines); !written) return std::unexpected(written.error());
  }
  return machines_list(data_folder);
}

}  // namespace morvik::ide
