/*
 * Builds a working set of stores in a temporary folder and runs connector commands against them.
 * The Rig constructor writes the project and person files, loads the stores from that folder and
 * joins them in one ConnectionsContext. Tests then either call the operations on that context
 * directly or go through call(), which passes JSON arguments to the registered commands; both ways
 * see the same stores, so what one changes the other reads.
 */
#pragma once
// The connections' context for the connector tests, over stores of their own: the project "Shop"
// holding the repository /src/shop, an inbox, an event log, a session list, a library whose index
// offers the connectors "board" (oauth; reads cards, drafts notes, publishes live) and "notes" (no
// sign-in), and helpers to start sessions and call the connector commands.

#include <memory>

#include "ide/command/registry.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/connections/connector_commands.hpp"
#include "ide/context/folders.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::connections_testing {

inline LibraryConnector offered(std::string id, std::string sign_in, std::vector<std::string> read,
                                std::vector<std::string> draft, std::vector<std::string> live) {
  LibraryConnector c;
  c.offer.id = id;
  c.offer.name = std::string(1, static_cast<char>(std::toupper(id[0]))) + id.substr(1);
  c.offer.publisher = "Makers";
  c.offer.server_name = "morvik-" + id;
  c.offer.sign_in = sign_in;
  c.offer.url = "https://" + id + ".example/mcp";
  c.offer.status = "current";
  c.offer.says = c.offer.name + " · official server by Makers";
  c.transport = "http";
  c.read = std::move(read);
  c.draft = std::move(draft);
  c.live = std::move(live);
  return c;
}

struct Rig {
  // Declared first because data and library are built from it, and members are initialised in the
  // order of their declaration. It is also destroyed last, after the Rig has let go of its stores.
  testing::TempDir dir;
  std::filesystem::path data = dir / "data";
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<EventLog> events;
  std::shared_ptr<InboxStore> inbox;
  std::shared_ptr<SessionRegistry> sessions = std::make_shared<SessionRegistry>();
  std::shared_ptr<ExtensionsStore> extensions = std::make_shared<ExtensionsStore>();
  std::shared_ptr<ConnectionsContext> connections;
  std::shared_ptr<DesktopExtensionHost> library =
      std::make_shared<DesktopExtensionHost>(dir / "data" / "extensions", LibrarySettings{}, nullptr);
  std::uint64_t session_counter = 1;

  explicit Rig(bool with_library = true) {
    // Both files must exist before the stores are used: the projects are loaded from this folder
    // just below, and the commands read the person's name, Ana, from it when they record who made
    // a change.
    testing::write_file(data / "projects.json",
                        R"({"projects": [{"name": "Shop", "repositories": [{"path": "/src/shop", "name": "shop"}]},)"
                        R"( {"name": "Lab"}]})");
    testing::write_file(data / "person.json", R"({"name": "Ana", "standing": ""})");
    projects = ProjectsStore::load(data);
    events = std::make_shared<EventLog>(data / "events.jsonl");
    inbox = load_inbox(data / "inbox.jsonl");
    extensions->data_folder = data;
    extensions->folder = data / "extensions";
    extensions->emitter = emitter;
    connections = make_connections_context(data, projects, extensions, sessions, inbox, events, emitter);
    // Tests reach the offers by position, board at 0 and notes at 1, so a new offer belongs at the
    // end.
    library->connector_index = ConnectorIndex{{
        offered("board", "oauth", {"list_cards"}, {"draft_note"}, {"publish"}),
        offered("notes", "none", {"read*"}, {}, {}),
    }};
    // Without this the extension host stays unset, which is how a test gets a view with an empty
    // library and a libraryProblem.
    if (with_library) extensions->extension_host.set(library);
  }

  Session helper(std::string id, std::string repository = "/src/shop") {
    Session s;
    s.id = std::move(id);
    s.label = "Helper · shop";
    s.repo_path = std::move(repository);
    // The counter starts at 1, so the first key is 64 times "b", then c, d, e, f and a. The
    // seventh helper of a Rig gets the first one's key again.
    s.key = std::string(64, static_cast<char>('a' + (session_counter++ % 6)));
    (void)register_session(*sessions, s);
    return s;
  }

  // The stores above by their types, with the data folder, as start-up registers them.
  std::shared_ptr<StateRegistry> states() const {
    // The registry is new on each call but holds the same shared stores, so changes last from one
    // command to the next. The library is not added by itself; it is reached through extensions.
    auto states = std::make_shared<StateRegistry>();
    states->add(std::make_shared<Folders>(Folders{.data = data}));
    states->add(projects);
    states->add(events);
    states->add(inbox);
    states->add(sessions);
    states->add(extensions);
    states->add(connections);
    return states;
  }

  // Goes the whole way from argument text to answer text, so refusals of malformed arguments show
  // up here as well as those of the operations. The error side holds the sentence.
  std::expected<std::string, std::string> call(std::string_view name, std::string_view args) {
    CommandList commands;
    register_connections_commands(commands);
    return commands.call(name, args, CommandContext("main", states(), nullptr, nullptr));
  }
};

}  // namespace morvik::ide::connections_testing
