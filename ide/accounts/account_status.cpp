/*
 * Finds out whether an account is signed in, and as whom, by running the vendor's own program and
 * reading its answer. account_status looks the account up, lets read_account_status do the asking,
 * and saves the name and plan when a signed-in answer differs from what is stored. Codex is asked
 * through its app server first, with `codex login status` as the fallback; Claude and GitHub are
 * asked for JSON. Failures after the lookup give a less complete status, often with a note, rather
 * than an error.
 */
#include "ide/accounts/account_status.hpp"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/concat.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/account_usage.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "ide/agents/child_replies.hpp"
#include "platform/child_runner.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

struct StatusProgram {
  std::string_view program;
  std::vector<std::string> args;
};

StatusProgram status_program(Vendor vendor) {
  switch (vendor) {
    case Vendor::claude:
      return {"claude", {"auth", "status", "--json"}};
    case Vendor::codex:
      return {"codex", {"login", "status"}};
    case Vendor::github:
      return {"gh", {"auth", "status", "--json", "hosts"}};
  }
  return {"claude", {"auth", "status", "--json"}};
}

// A status has one note, so a further sentence is appended after a space: a variable set in the
// environment and an old Codex can both be told.
void add_note(AccountStatus& status, std::string_view sentence) {
  status.note = status.note ? text::concat(*status.note, " ", sentence) : std::string(sentence);
}

// A missing member and one of another type, such as null or a number, both give none. The text is
// copied because the parsed document ends with the function that reads it.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->string());
}

void read_claude(AccountStatus& status, std::string_view out) {
  auto document = json::parse(out);
  if (!document || !document->root().is_object()) return;
  const json::Value& root = document->root();
  const json::Value* logged_in = root.find("loggedIn");
  // Only a JSON true counts; a missing loggedIn or the string "true" means signed out.
  status.signed_in = logged_in != nullptr && logged_in->kind == json::Kind::boolean && logged_in->boolean_value;
  status.who = string_member(root, "email");
  status.plan = string_member(root, "subscriptionType");
  status.organisation = string_member(root, "orgName");
}

void read_github(AccountStatus& status, std::string_view out) {
  auto document = json::parse(out);
  if (!document || !document->root().is_object()) return;
  const json::Value* hosts = document->root().find("hosts");
  if (hosts == nullptr || !hosts->is_object()) return;
  const json::Value* entries = hosts->find("github.com");
  if (entries == nullptr || !entries->is_array()) return;
  for (const json::Value& entry : entries->elements()) {
    if (!entry.is_object()) continue;
    const json::Value* active = entry.find("active");
    if (active == nullptr || active->kind != json::Kind::boolean || !active->boolean_value) continue;
    // The first entry marked active decides, even when its state is not success; who then names
    // the account although signed_in is false. With no active entry the status stays as it came
    // in.
    status.signed_in = string_member(entry, "state") == "success";
    status.who = string_member(entry, "login");
    return;
  }
}

void read_codex(AccountStatus& status, const platform::CapturedOutput& output) {
  // Joining standard output and standard error lets the words count on either one. who becomes the
  // first line of the joined text, trimmed: "Logged in using ChatGPT" is kept whole, as no user
  // name is picked out of it.
  const std::string said = text::lossy_utf8(output.stdout_bytes + output.stderr_bytes);
  if (output.status != 0 || text::ascii_lower(said).find("logged in") == std::string::npos) return;
  status.signed_in = true;
  status.who = std::string(text::trim_white_space(said.substr(0, said.find('\n'))));
}

// The Codex release this program was checked with.
constexpr ProgramVersion k_codex_minimum{0, 161, 0};

// The whole text has to be one number that fits 32 bits: 4294967295 is read, while 4294967296 and
// an empty text give none.
std::optional<std::uint32_t> digits_value(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// What `codex --version` says: the version and the word that held it; none when it cannot run or
// says no version.
std::optional<std::pair<ProgramVersion, std::string>> codex_version(const platform::ProgramSearch& search,
                                                                    std::chrono::nanoseconds limit) {
  const auto found = platform::resolve_program("codex", {"--version"}, search);
  if (!found) return std::nullopt;
  auto output = platform::spawn_child_captured({.program = found->program.string(), .args = found->args}, limit);
  if (!output) return std::nullopt;
  return parse_version(text::lossy_utf8(output->stdout_bytes));
}

// "This Codex is {word}, older than 0.161.0, …" when `codex --version` says an older one.
std::optional<std::string> codex_version_sentence(const platform::ProgramSearch& search,
                                                  std::chrono::nanoseconds limit) {
  const auto version = codex_version(search, limit);
  if (!version || version->first >= k_codex_minimum) return std::nullopt;
  // The minimum is written out in this sentence too, so it has to change together with
  // k_codex_minimum.
  return text::concat("This Codex is ", version->second,
                      ", older than 0.161.0, the version this IDE was checked with, so some of what the IDE does "
                      "with it may not work. Update it with `codex update` in a terminal.");
}

// The command of the account's vendor program with the agent-session variables removed and, for
// an account with a folder, the vendor's home set to it and its key variables removed.
platform::Command account_command(const Account& account, const platform::ResolvedProgram& found) {
  platform::Command command{.program = found.program.string(), .args = found.args};
  command.env_remove = agent_context_env_names();
  // A key in the environment could be used in place of the sign-in kept in the folder, so the key
  // variables go. An account without a folder keeps them, and read_account_status mentions that in
  // a note.
  if (account.folder) {
    for (std::string_view name : vendor_credential_variables(account.vendor)) command.env_remove.emplace_back(name);
    command.env_set.emplace_back(vendor_home_variable(account.vendor), *account.folder);
  }
  return command;
}

// Waits until the deadline for the reply with the numeric `id`, dropping every other message, and
// answers its `result`; none when the reply does not come, or carries no result.
std::optional<nlohmann::ordered_json> app_server_result(sync::Receiver<nlohmann::ordered_json>& replies, int id,
                                                        std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto reply = replies.recv_until(deadline);
    if (!reply) return std::nullopt;
    const auto found = reply->find("id");
    // Notifications carry no id and are skipped here. So is a message that is not a JSON object,
    // since find gives end() for it.
    if (found == reply->end() || !found->is_number_integer() || *found != id) continue;
    const auto result = reply->find("result");
    if (result == reply->end()) return std::nullopt;
    return *result;
  }
}

// An empty string counts as absent here, unlike in string_member, so no blank name or plan reaches
// the status.
std::optional<std::string> non_empty_string(const nlohmann::ordered_json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// What `account/read` answered about the account; none when it said nothing about one.
std::optional<AccountStatus> status_from_account_read(const Account& account, const nlohmann::ordered_json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto found = result.find("account");
  if (found == result.end()) return std::nullopt;
  AccountStatus status{.id = account.id};
  // A null account is an answer, signed out, and differs from none: none sends the caller on to
  // `codex login status`, this does not.
  if (found->is_null()) return status;
  status.signed_in = true;
  if (found->is_object()) {
    status.who = non_empty_string(*found, "email");
    // The type is fetched as JSON and then compared, so one that is missing or not a string is
    // unequal instead of throwing.
    if (!status.who && found->value("type", nlohmann::ordered_json()) == "apiKey") status.who = "an API key";
    status.plan = non_empty_string(*found, "planType");
  }
  return status;
}

// Asks Codex's app server who is signed in: initialize, initialized, account/read, each a JSON line,
// all within `limit`. The app server is stopped afterwards, whatever it answered.
std::optional<AccountStatus> ask_codex_app_server(const Account& account, const platform::ProgramSearch& search,
                                                  std::chrono::nanoseconds limit) {
  const auto found = platform::resolve_program("codex", {"app-server"}, search);
  if (!found) return std::nullopt;
  platform::Command command = account_command(account, *found);
  command.in = platform::Stdio::pipe();
  command.out = platform::Stdio::pipe();
  command.err = platform::Stdio::null();
  // With a process group of its own, the SIGKILL below also reaches processes the app server
  // started in that group, and not this program.
  command.grouping = platform::Grouping::new_process_group;
  auto child = platform::spawn(command);
  if (!child) return std::nullopt;
  auto [replies_in, replies] = sync::Channel<nlohmann::ordered_json>::unbounded();
  // The reader owns the output and the sender; it ends when the output closes, after the stop below.
  std::thread(read_child_json_lines, std::move(child->stdout_pipe()), std::move(replies_in)).detach();

  // One deadline covers both replies: if initialize takes 3 of 10 seconds, account/read has 7
  // left.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto send = [&](std::string_view line) {
    return platform::write_all_fd(child->stdin_pipe().get(), std::string(line) + "\n").has_value();
  };
  std::optional<AccountStatus> status;
  // Each step runs only if the one before it succeeded: initialized is sent after reply 1 has
  // come, and the question follows with id 2, the id the wait below looks for.
  if (send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"morvik-ide","title":)"
           R"("Morvik IDE","version":"0.2.7"}}})") &&
      app_server_result(replies, 1, deadline) && send(R"({"jsonrpc":"2.0","method":"initialized"})") &&
      send(R"({"jsonrpc":"2.0","id":2,"method":"account/read","params":{}})")) {
    if (const auto result = app_server_result(replies, 2, deadline))
      status = status_from_account_read(account, *result);
  }
  // Nothing returns between the spawn and here, so the child is stopped whatever it answered.
  // Killing the group closes its end of the output, which lets the reader thread finish, and wait
  // collects the child so that no zombie is left.
  child->stdin_pipe().reset();
  (void)child->signal_group(SIGKILL);
  (void)child->wait();
  return status;
}

// "A newer Codex ({latest}) is out. …", once per release: the releases already told are kept in
// codex-newer-noted.json, and the sentence is given only when that list could be written.
std::optional<std::string> newer_codex_sentence(const Account& account, const std::filesystem::path& noted_file,
                                                const platform::ProgramSearch& search, std::chrono::nanoseconds limit) {
  const auto home = codex_home_of(account);
  if (!home) return std::nullopt;
  const auto installed = codex_version(search, limit);
  if (!installed) return std::nullopt;
  const auto recorded = fs::read_state_file(*home / "version.json", fs::k_state_file_limit);
  if (!recorded) return std::nullopt;
  const auto document = json::parse(*recorded);
  if (!document || !document->root().is_object()) return std::nullopt;
  const auto latest_text = string_member(document->root(), "latest_version");
  if (!latest_text) return std::nullopt;
  const std::string latest(text::trim_white_space(*latest_text));
  const auto latest_version = parse_version(latest);
  // With 0.162.0 installed, a recorded 0.162.0 or 0.161.0 ends here, before the list of told
  // releases is touched.
  if (!latest_version || latest_version->first <= installed->first) return std::nullopt;

  // Shared by all calls in the process and held from reading the list to writing it, so two checks
  // at once cannot both tell the same release or lose each other's entry.
  static std::mutex noted_lock;
  const std::lock_guard held(noted_lock);
  // The releases told, none for a missing file; a file that cannot be read is set aside (said on
  // standard error) before the list is written again, and while it cannot be moved nothing is told.
  const auto read_noted = [&]() -> std::expected<std::vector<std::string>, std::string> {
    const auto bytes = fs::read_state_file(noted_file, fs::k_state_file_limit);
    if (!bytes) {
      if (bytes.error().kind == fs::ReadError::Kind::missing) return std::vector<std::string>{};
      return std::unexpected(bytes.error().reason);
    }
    return json::read_text<std::vector<std::string>>(*bytes);
  };
  auto read = read_noted();
  if (!fs::set_aside_unread(noted_file, read, "accounts")) return std::nullopt;
  std::vector<std::string> noted = read ? std::move(*read) : std::vector<std::string>{};
  if (std::ranges::find(noted, latest) != noted.end()) return std::nullopt;
  noted.push_back(latest);
  if (!fs::write_file_atomic(noted_file, json::write_text(noted))) return std::nullopt;
  return text::concat("A newer Codex (", latest, ") is out. Update it yourself when you like.");
}

}  // namespace

// Takes the first word that starts with a digit and reads its runs of digits as major, minor and
// patch. "codex-cli 0.162.0-alpha.2" skips codex-cli and gives the runs 0, 162, 0 and 2: the
// version is 0.162.0, the fourth run is ignored, and the word is returned with its suffix.
std::optional<std::pair<ProgramVersion, std::string>> parse_version(std::string_view text) {
  std::string_view word;
  for (std::string_view rest = text; !rest.empty();) {
    rest = text::trim_white_space_start(rest);
    // The word ends at the first offset where trimming would remove something. A non-empty rest
    // has no white space in front, so end reaches at least 1 and the outer loop always moves on.
    std::size_t end = 0;
    while (end < rest.size() && text::trim_white_space_start(rest.substr(end)).size() == rest.size() - end) ++end;
    if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
      word = rest.substr(0, end);
      break;
    }
    rest.remove_prefix(end);
  }
  if (word.empty()) return std::nullopt;
  std::vector<std::string_view> runs;
  for (std::size_t at = 0; at < word.size();) {
    if (word[at] < '0' || word[at] > '9') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < word.size() && word[end] >= '0' && word[end] <= '9') ++end;
    runs.push_back(word.substr(at, end - at));
    at = end;
  }
  // runs[0] exists because the word starts with a digit. A major number too large for 32 bits
  // makes the whole version unreadable, while a minor or patch that is too large counts as 0.
  const auto major = digits_value(runs[0]);
  if (!major) return std::nullopt;
  ProgramVersion version{.major = *major};
  if (runs.size() > 1) version.minor = digits_value(runs[1]).value_or(0);
  if (runs.size() > 2) version.patch = digits_value(runs[2]).value_or(0);
  return std::pair{version, std::string(word)};
}

// limit applies to each captured program run by itself and app_server_limit to the app server, so
// a Codex account can take longer than either.
AccountStatus read_account_status(const Account& account, const platform::ProgramSearch& search,
                                  std::chrono::nanoseconds limit, std::chrono::nanoseconds app_server_limit) {
  AccountStatus status{.id = account.id};
  const StatusProgram asked = status_program(account.vendor);
  const auto found = platform::resolve_program(std::string(asked.program), asked.args, search);
  if (!found) return status;
  status.installed = true;

  platform::Command command = account_command(account, *found);
  if (!account.folder) {
    for (std::string_view name : vendor_credential_variables(account.vendor)) {
      // An empty value still counts as set. With several variables set, the note names just the
      // first one in the list.
      if (std::getenv(std::string(name).c_str()) == nullptr) continue;
      add_note(status, text::concat(name, " is set in your environment, so ", vendor_name(account.vendor),
                                    " may use it instead of this sign-in."));
      break;
    }
  }
  // Keeps gh from stopping at a prompt; it is set on the command whatever the vendor.
  command.env_set.emplace_back("GH_PROMPT_DISABLED", "1");
  if (account.vendor == Vendor::codex) {
    if (auto sentence = codex_version_sentence(search, limit)) add_note(status, *sentence);
    if (auto answered = ask_codex_app_server(account, search, app_server_limit)) {
      // The answer is a fresh status, so installed and the notes gathered so far have to be
      // carried over. A signed-out answer ends the check here as well.
      answered->installed = true;
      answered->note = status.note;
      return *answered;
    }
  }

  auto output = platform::spawn_child_captured(std::move(command), limit);
  if (!output) {
    add_note(status, text::concat(vendor_name(account.vendor), "'s status could not be read: ", output.error(), "."));
    return status;
  }
  switch (account.vendor) {
    case Vendor::claude:
      read_claude(status, output->stdout_bytes);
      break;
    case Vendor::github:
      read_github(status, output->stdout_bytes);
      break;
    case Vendor::codex:
      read_codex(status, *output);
      break;
  }
  return status;
}

std::expected<AccountStatus, std::string> account_status(AccountsStore& store, std::string_view id,
                                                         const platform::ProgramSearch& search,
                                                         std::chrono::nanoseconds limit,
                                                         std::chrono::nanoseconds app_server_limit) {
  const std::optional<Account> account = store.find_account(id);
  if (!account) return std::unexpected(text::concat("There is no account ", id, "."));
  AccountStatus status = read_account_status(*account, search, limit, app_server_limit);
  if (account->vendor == Vendor::codex) {
    if (auto sentence =
            newer_codex_sentence(*account, store.file().parent_path() / "codex-newer-noted.json", search, limit))
      add_note(status, *sentence);
  }
  // A signed-out or failed check leaves the stored name and plan as they were, and an unchanged
  // answer writes nothing. A signed-in answer without a plan does clear the stored one.
  if (status.signed_in && (status.who != account->who || status.plan != account->plan)) {
    (void)store.change([&](AccountsFile& file) -> std::expected<void, std::string> {
      // Looked up again by id because the accounts may have changed while the programs ran; one
      // removed meanwhile is not put back.
      for (Account& stored : file.accounts) {
        if (stored.id != account->id) continue;
        stored.who = status.who;
        stored.plan = status.plan;
        break;
      }
      return {};
    });
  }
  return status;
}

// Built on the first call and returned by reference from then on. The quoted names are the JSON
// keys, so renaming one changes the format.
const json::Record<AccountStatus>& json_codec(json::Tag<AccountStatus>) {
  static const auto codec = json::Record<AccountStatus>("AccountStatus")
                                .field("id", &AccountStatus::id)
                                .field("installed", &AccountStatus::installed)
                                .field("signedIn", &AccountStatus::signed_in)
                                .field("who", &AccountStatus::who)
                                .field("plan", &AccountStatus::plan)
                                .field("organisation", &AccountStatus::organisation)
                                .field("note", &AccountStatus::note);
  return codec;
}

}  // namespace morvik::ide
