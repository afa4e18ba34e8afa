#pragma once
// The inline scripts the oracle hands to `node --input-type=module -e`. Each imports only Node's
// built-ins and the files of the serving engines folder it is given (never the repository's own).

#include <string>

namespace morvik::engine {

// The serving engines' identity and manifest, given the folder as its one argument. Prints one line:
// {"identity": text or null, "manifest": object, "other": null}.
const std::string& identity_script();

// The ledger records as the serving engines read them, given the serving folder and the repository
// folder. Prints one line: the engine's identity and the records, or the refused brain root.
const std::string& decisions_script();

}  // namespace morvik::engine
