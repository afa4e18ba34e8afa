/*
 * Runs session preparation on real files in a temporary folder and checks the files, their modes,
 * the verdicts on the connection records and the proofs started. `Rig` supplies the projects and
 * the endpoint, and stands in for the version, the bash search and the proof run;
 * `connect_the_projects` adds the connections. The set of started proofs belongs to the process
 * and is not reset between tests, so an unsettled version that expects a proof must be used by one
 * test alone. The later tests do without a rig and call the proof record, gate address, hook
 * command and version functions directly.
 */
#include "ide/sessions/session_preparation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>

#include "ide/connection_records/connections_files.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/proof_status.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::string_view k_key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The server name becomes `morvik-<name>`, so the tools of "designs" begin with
// `mcp__morvik-designs__`. An added time of 7 is the default; name and time together are what ties
// a session's connector to a record.
Connection connection(std::string name, std::vector<Helper> helpers, std::uint64_t added_at = 7) {
  Connection c;
  c.connector = name;
  c.config.server_name = "morvik-" + name;
  c.config.mcp_server = {"http", "https://" + name + ".example/mcp"};
  c.helpers = std::move(helpers);
  c.added_by = "Ana";
  c.added_at = added_at;
  return c;
}

// Shop holds /src/shop and /src/web, Lab holds /src/shop too; the sessions folder lies in the data
// folder, and the endpoint listens on port 5123.
struct Rig {
  // The order of these members matters: `data`, `sessions` and `endpoint` are each built from
  // those before them. Members are destroyed in reverse, so the temporary folder goes last.
  testing::TempDir dir;
  sfs::path data = dir / "data";
  sfs::path sessions = data / "sessions";
  ToolServerRecord endpoint{"http://127.0.0.1:5123/mcp", sessions};
  std::shared_ptr<SessionsContext> sessions_context;
  std::vector<std::string> proofs;  // the versions whose proof was started
  // In the built-in proven list, so a rig left as it is gets its files and starts no proof.
  std::string version = "2.1.295 (Claude Code)";
  bool bash = true;

  Rig() {
    // Lab spells its repository `/src//shop/`. It has to count as the same folder as Shop's
    // `/src/shop`, or a helper there would get no connector from Lab.
    write_file(
        data / "projects.json",
        R"({"projects": [{"name": "Shop", "repositories": [{"path": "/src/shop", "name": "shop"},)"
        R"( {"path": "/src/web", "name": "web"}]}, {"name": "Lab", "repositories": [{"path": "/src//shop/", "name": "shop"}]}]})");
    sessions_context = make_sessions_context(data, dir / "worktrees", "20250101-000000-1", nullptr);
    // Loaded only now because `projects.json` has to be on disk first.
    sessions_context->projects = ProjectsStore::load(data);
  }

  void connect(std::string project, std::vector<Connection> connections) {
    Connections record;
    record.project = std::move(project);
    record.connections = std::move(connections);
    // A failed ASSERT leaves this method alone; the calling test is marked as failed but goes on.
    ASSERT_TRUE(save_project_connections(data, record));
  }

  PreparationServices services() {
    // The lambdas read `version` and `bash` through `this` when they are called, so a test may
    // change either up to the launch. The services must not outlive the rig.
    return {.claude_version = [this] { return std::optional(version); },
            .bash_found = [this] { return bash; },
            .start_proof = [this](const sfs::path&, std::string word) { proofs.push_back(std::move(word)); }};
  }

  std::expected<std::optional<PreparedSessionFiles>, std::string> prepare(const Session& session) {
    return prepare_session(*sessions_context, endpoint, session, services());
  }

  // A prepared file with the sessions folder written as {sessions}.
  std::string file(std::string_view name) {
    std::string text = read_file(sessions / name);
    const std::string folder = sessions.string();
    // The temporary folder has another name in each run while the goldens are fixed, hence the
    // placeholder. The search resumes at the start of the replacement, which does not contain the
    // folder's path, so the loop ends.
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
      text.replace(at, folder.size(), "{sessions}");
    return text;
  }
};

// The repository defaults to `/src/shop`, which both projects hold, so a helper seat without a
// project draws on the connections of Shop and Lab alike.
Session seat(std::string id, SessionRole role, std::optional<OrchestratorLevel> level,
             std::optional<std::string> project, std::string repository = "/src/shop") {
  Session s;
  s.id = std::move(id);
  s.role = role;
  s.level = level;
  s.project = std::move(project);
  s.repo_path = std::move(repository);
  s.agent = AgentKind::claude;
  s.key = std::string(k_key);
  return s;
}

std::string preparation_golden(std::string_view name) {
  return read_file(testing::source_dir() / "ide" / "sessions" / "testdata" / "prepare" / name);
}

mode_t mode_of(const sfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // 07777 cuts off the file type and keeps the permission bits together with setuid, setgid and
  // sticky, so a stray special bit would fail the comparison too.
  return st.st_mode & 07777;
}

// Shop's connections: designs for every agent and the project's orchestrator (tools named, with
// patterns); board for the orchestrator of /src/shop; notes for the agents of /src/web; a revoked
// one and one whose name breaks the server rule. Lab connects designs again (a later copy) and
// sheets for its agents.
void connect_the_projects(Rig& rig) {
  Connection designs = connection("designs", {{HelperRole::agent, {}}, {HelperRole::orchestrator, {}}});
  // The pattern and the name with a space are there to be left out. `list_frames` stands in both
  // read and draft, and nothing in `settings_text` merges the two.
  designs.config.read = {"mcp__morvik-designs__get_file", "mcp__morvik-designs__list_frames", "mcp__morvik-designs__*",
                         "mcp__morvik-designs__bad tool"};
  designs.config.draft = {"mcp__morvik-designs__add_note", "mcp__morvik-designs__list_frames"};
  // `add_*` takes draft's `add_note` out of `allow`, and `drop_*` matches no listed tool. What is
  // left is `get_file` and twice `list_frames` to allow, and `publish` alone to ask for.
  designs.config.live = {"mcp__morvik-designs__publish", "mcp__morvik-designs__add_*", "mcp__morvik-designs__drop_*"};
  // The trailing slash is deliberate input: Shop lists the same folder as `/src/shop`.
  Connection board = connection("board", {{HelperRole::orchestrator, "/src/shop/"}});
  board.config.live = {"mcp__morvik-board__move_card"};
  Connection revoked = connection("gone", {{HelperRole::agent, {}}});
  revoked.revoked = Revoked{9, "the person took it back"};
  Connection unruly = connection("x", {{HelperRole::agent, {}}});
  // Every other connection here has a server name that begins with `morvik-`; this one is for an
  // agent too, so its name is what keeps it out.
  unruly.config.server_name = "designs-two";
  rig.connect("Shop", {designs, board, connection("notes", {{HelperRole::agent, "/src/web"}}), revoked, unruly});
  // The same server name as Shop's designs with another time and address. `mcpServers` is keyed by
  // server name, so the address in the golden tells whose copy the session was given.
  Connection later = connection("designs", {{HelperRole::agent, {}}}, 8);
  later.config.mcp_server.url = "https://lab.example/mcp";
  rig.connect("Lab", {later, connection("sheets", {{HelperRole::agent, {}}})});
}

TEST(SessionPreparation, EachSeatGetsItsConnectorsInFilesThatMatchTheGoldens) {
  struct Row {
    std::string_view label;
    Session session;
    std::optional<std::string_view> golden;  // none: no connectors, no files
  };
  for (const Row& row : std::initializer_list<Row>{
           {"helper", seat("s-1", SessionRole::agent, {}, {}), "helper"},
           {"project orchestrator", seat("s-2", SessionRole::orchestrator, OrchestratorLevel::project, "Shop"),
            "project"},
           {"repository orchestrator",
            seat("s-3", SessionRole::orchestrator, OrchestratorLevel::repository, "Shop", "/src/shop/"), "repository"},
           {"main orchestrator", seat("s-4", SessionRole::orchestrator, OrchestratorLevel::main, "Shop"), {}},
           {"orchestrator without a project",
            seat("s-5", SessionRole::orchestrator, OrchestratorLevel::project, {}),
            {}},
           {"helper outside every project", seat("s-6", SessionRole::agent, {}, {}, "/src/elsewhere"), {}},
       }) {
    // A new rig for each row, so files of an earlier seat can't pass for those of this one.
    Rig rig;
    connect_the_projects(rig);
    const auto prepared = rig.prepare(row.session);
    ASSERT_TRUE(prepared) << row.label << ": " << prepared.error();
    // Checked before the rows part ways: the folder is made and closed to others also for a seat
    // that gets no connectors.
    EXPECT_EQ(mode_of(rig.sessions), 0700u) << row.label;
    const std::string& id = row.session.id;
    if (!row.golden) {
      EXPECT_FALSE(*prepared) << row.label;
      // Not even a key file may be left behind for a session that starts without connectors.
      EXPECT_TRUE(sfs::is_empty(rig.sessions)) << row.label;
      continue;
    }
    // An ASSERT, because the lines below dereference the inner optional.
    ASSERT_TRUE(*prepared) << row.label;
    EXPECT_EQ((*prepared)->settings, rig.sessions / (id + ".settings.json"));
    EXPECT_EQ((*prepared)->mcp_config, rig.sessions / (id + ".mcp.json"));
    const std::string name(*row.golden);
    EXPECT_EQ(rig.file(id + ".settings.json"), preparation_golden(name + ".settings.json")) << row.label;
    EXPECT_EQ(rig.file(id + ".mcp.json"), preparation_golden(name + ".mcp.json")) << row.label;
    EXPECT_EQ(rig.file(id + ".gate"),
              "Authorization: Bearer " + std::string(k_key) + "\ncontent-type: application/json\n");
    EXPECT_EQ(mode_of(rig.sessions / (id + ".gate")), 0600u) << row.label;
    // 2.1.295 is settled by the built-in record, so `maybe_start_proof` returns before it reaches
    // the set.
    EXPECT_TRUE(rig.proofs.empty());

    remove_session_key_file(rig.sessions, id);
    EXPECT_FALSE(sfs::exists(rig.sessions / (id + ".gate")));
    EXPECT_TRUE(sfs::exists(rig.sessions / (id + ".settings.json"))) << "only the key goes";
  }
}

TEST(SessionPreparation, AnOlderKeyFileOpenToOthersIsClosedAndALinkInItsPlaceIsNotFollowed) {
  Rig rig;
  connect_the_projects(rig);
  // Preparation would make this folder itself, but the older key file has to lie in it before the
  // launch.
  sfs::create_directories(rig.sessions);
  write_file(rig.sessions / "s-1.gate", "old");
  ::chmod((rig.sessions / "s-1.gate").c_str(), 0644);
  ASSERT_TRUE(rig.prepare(seat("s-1", SessionRole::agent, {}, {})));
  // The old file had 0644; a write that kept the mode of the existing file would fail here.
  EXPECT_EQ(mode_of(rig.sessions / "s-1.gate"), 0600u);

  write_file(rig.dir / "elsewhere", "untouched");
  sfs::create_symlink(rig.dir / "elsewhere", rig.sessions / "s-2.gate");
  const auto refused = rig.prepare(seat("s-2", SessionRole::agent, {}, {}));
  ASSERT_FALSE(refused);
  // Only the start of the message is compared, since the text after the bracket comes from the
  // system's error.
  EXPECT_TRUE(refused.error().starts_with("could not write " + (rig.sessions / "s-2.gate").string() + " ("))
      << refused.error();
  // The launch was refused before any byte went through the link, so the target keeps its text.
  EXPECT_EQ(read_file(rig.dir / "elsewhere"), "untouched");
}

TEST(SessionPreparation, TheVersionDecidesConnectorsTheNoteOnEveryHolderAndOneProofPerVersion) {
  struct Row {
    std::string version;
    bool bash;
    bool files;
    std::vector<std::string> proofs;
    std::optional<std::string> note;
  };
  // The rows run from a settled version through two unsettled ones, one newer and one older than
  // 2.1.295, to a computer without bash. In the last, `proofs` is empty because the missing bash
  // is noticed before the version enters the set.
  for (const Row& row : std::initializer_list<Row>{
           {"2.1.295 (Claude Code)", true, true, {}, {}},
           {"2.1.300 (Claude Code)",
            true,
            false,
            {"2.1.300"},
            "Checking this Claude Code version (2.1.300)\u2026 connectors are back once Morvik's safety check passes "
            "on it."},
           // Older than every proven version, but not settled: proven all the same, as the first
           // version of all is.
           {"2.1.200",
            true,
            false,
            {"2.1.200"},
            "Morvik's safety check is proven on Claude Code 2.1.295 and later; this computer has 2.1.200. Update "
            "Claude Code (claude update) to use connectors here."},
           {"2.1.301",
            false,
            false,
            {},
            "Claude Code on this computer can't run Morvik's safety check, because bash "
            "wasn't found. Install bash, or set CLAUDE_CODE_GIT_BASH_PATH to a bash, then "
            "start the helper again."},
       }) {
    Rig rig;
    connect_the_projects(rig);
    rig.version = row.version;
    rig.bash = row.bash;
    const Session helper = seat("s-1", SessionRole::agent, {}, {});
    // The second launch meets a version already in the set and records already marked; the result
    // must be the same and the list of proofs must not grow.
    for (int launch = 0; launch < 2; ++launch) {
      const auto prepared = rig.prepare(helper);
      // A refused version is no error: the outer value is there and the inner optional is empty.
      ASSERT_TRUE(prepared) << prepared.error();
      EXPECT_EQ(prepared->has_value(), row.files) << row.version;
    }
    EXPECT_EQ(rig.proofs, row.proofs) << row.version << ": one proof per version in a run";
    EXPECT_EQ(sfs::exists(rig.sessions / "s-1.gate"), row.files) << row.version;
    // Every connection of the session's servers is marked, in each project that holds one; the
    // revoked one and those of other servers are left alone.
    const Here wanted{row.version, row.note, row.note.has_value()};
    // The flags follow the order of `connect_the_projects`. In Shop only designs belongs to this
    // helper; board, notes, the revoked one and `designs-two` stay unmarked. Lab's record is
    // reached through sheets, and its designs, added at 8, is marked as well because
    // `mark_verdict` goes by server name.
    for (const auto& [project, marked] : std::initializer_list<std::pair<std::string, std::vector<bool>>>{
             {"Shop", {true, false, false, false, false}}, {"Lab", {true, true}}}) {
      const Connections record = read_project_connections(rig.data, project);
      // An ASSERT, since the loop below uses `i` on both lists.
      ASSERT_EQ(record.connections.size(), marked.size());
      for (std::size_t i = 0; i < marked.size(); ++i) {
        const auto& here = record.connections[i].here;
        EXPECT_EQ(here.has_value(), marked[i]) << row.version << " " << project << " " << i;
        if (here && marked[i]) {
          EXPECT_EQ(here->claude_code, wanted.claude_code);
          EXPECT_EQ(here->note, wanted.note);
          EXPECT_EQ(here->refused, wanted.refused);
        }
      }
    }
  }
}

TEST(SessionPreparation, AProofStartsOncePerVersionInARunAcrossLaunches) {
  Rig rig;
  connect_the_projects(rig);
  // No other test uses this version; an earlier proof of it in the same process would leave
  // `rig.proofs` empty.
  rig.version = "2.1.777";
  PreparationServices services = rig.services();
  ASSERT_TRUE(prepare_session(*rig.sessions_context, rig.endpoint, seat("s-1", SessionRole::agent, {}, {}), services));
  Rig other;  // another launch of the same run, with a data folder of its own
  connect_the_projects(other);
  // Another text with the same version word. The set is keyed by that word and knows nothing of
  // data folders, so this launch starts no second proof.
  other.version = "2.1.777 (Claude Code)";
  ASSERT_TRUE(other.prepare(seat("s-1", SessionRole::agent, {}, {})));
  EXPECT_EQ(rig.proofs, std::vector<std::string>{"2.1.777"});
  EXPECT_TRUE(other.proofs.empty());
}

TEST(SessionPreparation, TheProofFileAddsToTheBuiltInRecordUnlessItIsUnreadable) {
  struct Row {
    std::string_view file;
    std::vector<std::string> proven;
    std::vector<std::string> failed;
  };
  // A readable file adds to the built-in 2.1.295, and an unknown key such as "other" does no harm.
  // A repeated key, a string in place of a list or text that is no JSON makes the whole file count
  // for nothing: in the third row not even the first list, with 2.1.300, is kept.
  for (const Row& row : std::initializer_list<Row>{
           {R"({"proven": ["2.1.300"]})", {"2.1.295", "2.1.300"}, {}},
           {R"({"failed": ["2.1.296"], "other": 1, "proven": []})", {"2.1.295"}, {"2.1.296"}},
           {R"({"proven": ["2.1.300"], "proven": ["2.1.301"]})", {"2.1.295"}, {}},
           {R"({"proven": "2.1.300"})", {"2.1.295"}, {}},
           {"not json", {"2.1.295"}, {}},
       }) {
    testing::TempDir dir;
    write_file(dir / "connections" / "_proven.json", row.file);
    const Proven record = proof_record(dir.path());
    EXPECT_EQ(record.proven, row.proven) << row.file;
    EXPECT_EQ(record.failed, row.failed) << row.file;
  }
  testing::TempDir empty;
  EXPECT_EQ(proof_record(empty.path()).proven, std::vector<std::string>{"2.1.295"});
}

TEST(SessionPreparation, TheGateAddressAndTheHookCommandQuotedForBash) {
  // In the second row "/mcp/" does not end in "/mcp", so only the slash goes and "/mcp" stays. The
  // third has no such suffix and loses both slashes; the fourth shows that capitals do not match.
  for (const auto& [endpoint, gate] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"http://127.0.0.1:5123/mcp", "http://127.0.0.1:5123/connector-gate"},
           {"http://127.0.0.1:5123/mcp/", "http://127.0.0.1:5123/mcp/connector-gate"},
           {"http://127.0.0.1:5123//", "http://127.0.0.1:5123/connector-gate"},
           {"http://127.0.0.1:5123/MCP", "http://127.0.0.1:5123/MCP/connector-gate"},
       }) {
    EXPECT_EQ(connector_gate_address(endpoint), gate) << endpoint;
  }
  const std::string fallback(k_gate_fallback_answer);
  // The command below is compared with the constant itself, so a change of the answer's text would
  // pass there; the length is pinned here.
  EXPECT_EQ(fallback.size(), 167u);
  // The backslashes of a Windows path become forward slashes, and the `@` stands before the
  // quotes, where bash joins it to the path as one argument.
  EXPECT_EQ(gate_hook_command("http://127.0.0.1:5123/connector-gate", "C:\\Users\\ana\\s-1.gate"),
            "curl -s --fail -m 10 -H @\"C:/Users/ana/s-1.gate\" --data-binary @- "
            "\"http://127.0.0.1:5123/connector-gate\" || printf '%s' '" +
                fallback + "'");
  // A folder whose name means something to bash reaches curl as it is: bash prints what it hands on.
  const std::string odd = "/tmp/it's $HOME `id` \"x\" !/s-1.gate";
  std::string command = gate_hook_command("http://127.0.0.1:1/$(id)", odd);
  // `curl` gives way to a `printf` that puts each argument in brackets, and the part from " || "
  // on is cut off below. Bash thus undoes the quoting as it would for the hook, without any
  // request being sent.
  command.replace(0, command.find(' '), "printf '[%s]'");
  const auto ran = testing::sh(command.substr(0, command.find(" || ")));
  // One pair of brackets around the whole path shows that its spaces did not split it, and `$(id)`
  // comes out as written, not run.
  EXPECT_EQ(ran.output, "[-s][--fail][-m][10][-H][@" + odd + "][--data-binary][@-][http://127.0.0.1:1/$(id)]");
}

TEST(ProofStatus, VersionsReadAndCompare) {
  // A version needs at least two numbers, each with at most one plus sign before it, and it ends
  // at white space, the no-break space included. 18446744073709551615 is the largest 64-bit number
  // and still reads; one more overflows and gives none.
  for (const auto& [text, parts] : std::initializer_list<std::pair<std::string_view, std::optional<ClaudeVersion>>>{
           {"2.1.295 (Claude Code)", ClaudeVersion{2, 1, 295}},
           {"  2.1\u00a0beta", ClaudeVersion{2, 1}},
           {"+2.1.+3", ClaudeVersion{2, 1, 3}},
           {"18446744073709551615.0", ClaudeVersion{18446744073709551615ull, 0}},
           {"18446744073709551616.0", std::nullopt},
           {"2", std::nullopt},
           {"v2.1", std::nullopt},
           {"2..1", std::nullopt},
           {"2.1.295-beta", std::nullopt},
           {"2.-1", std::nullopt},
           {"++2.1", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(parse_claude_version(text), parts) << text;
  }
  // An extra part makes a version the greater one even when it is zero. The next line shows
  // numbers being compared, not text, where "1000" would sort before "295".
  EXPECT_LT(*parse_claude_version("2.1.295"), *parse_claude_version("2.1.295.0"));
  EXPECT_LT(*parse_claude_version("2.1.295"), *parse_claude_version("2.1.1000"));
  // "0295" reads as 295, so the spelling does not matter, and the unreadable "x" is passed over. A
  // fourth part, even a zero, makes another version.
  EXPECT_TRUE(version_listed({"x", "2.1.0295"}, {2, 1, 295}));
  EXPECT_FALSE(version_listed({"2.1.295.0"}, {2, 1, 295}));
}

TEST(ProofStatus, TheNoteInItsOrder) {
  const Proven built_in{{"2.1.295"}, {}};
  const std::string update = "Update Claude Code (claude update) to use connectors here.";
  struct Row {
    std::optional<std::string> version;
    bool bash;
    Proven record;
    std::optional<std::string> note;
  };
  // The rows fix which reason wins. A missing bash outweighs a proven version, and a version in
  // both lists counts as failed. "unknown" reads as no version and is worded like a missing one.
  // The note names the lowest proven version in its own spelling: of 2.1.400, 2.1.300, 2.01.300
  // and x it shows 2.01.300.
  for (const Row& row : std::initializer_list<Row>{
           {"2.1.295 (Claude Code)", true, built_in, {}},
           {"2.1.296", true, built_in,
            "Checking this Claude Code version (2.1.296)\u2026 connectors are back once Morvik's safety check passes "
            "on "
            "it."},
           {"2.0.99", true, built_in,
            "Morvik's safety check is proven on Claude Code 2.1.295 and later; this computer has 2.0.99. " + update},
           {{},
            true,
            built_in,
            "Morvik's safety check is proven on Claude Code 2.1.295 and later; this computer has a version it did not "
            "say. " +
                update},
           {"unknown",
            true,
            {{"2.1.400", "2.1.300", "2.01.300", "x"}, {}},
            "Morvik's safety check is proven on Claude Code 2.01.300 and later; this computer has a version it did "
            "not say. " +
                update},
           {"2.1.500",
            true,
            {{"2.1.500", "2.1.295"}, {"2.1.500"}},
            "Morvik's safety check failed on Claude Code 2.1.500, so connectors are off on it until that is fixed."},
           {"2.1.500",
            true,
            {{"nothing", "readable"}, {}},
            "Morvik's safety check is proven on Claude Code no version yet and later; this computer has 2.1.500. " +
                update},
           {"2.1.295", false, built_in,
            "Claude Code on this computer can't run Morvik's safety check, because bash wasn't found. Install bash, or "
            "set CLAUDE_CODE_GIT_BASH_PATH to a bash, then start the helper again."},
       }) {
    EXPECT_EQ(gate_proof_status(row.version, row.bash, row.record), row.note) << row.version.value_or("(none)");
  }
}

}  // namespace
}  // namespace morvik::ide
