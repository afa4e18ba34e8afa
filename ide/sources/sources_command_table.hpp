#pragma once
// The slots of the command table for adding work from a typed source: `source_read`,
// `repository_add_from` (its progress goes to the page's `onEvent` channel when one is given, as
// {"line": text}) and `github_repositories`. They work on a copy of the projects context, with
// git and `gh` put under the person's GitHub accounts, and wait on the runtime's blocking pool;
// work that breaks unexpectedly still answers ("adding stopped unexpectedly: …").

namespace morvik::ide {

class CommandRegistry;

void register_sources_commands(CommandRegistry& commands);

}  // namespace morvik::ide
