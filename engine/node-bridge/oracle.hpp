#pragma once
// Asking the kit's Node engine (the oracle) instead of the native engine: the serving engines named
// with `--engines` run under `node`, and what they print becomes the envelope. The repository's
// own copy of the kit is never run; its identity is read natively.

#include <optional>
#include <string>

#include "engine/core/base/envelope.hpp"
#include "engine/core/base/request.hpp"
#include "engine/node-bridge/oracle_answers.hpp"

namespace morvik::engine {

// The oracle's answer to `request`, always one complete envelope served by the Node engine. The
// request's time-out bounds the whole answer: the git runs, the identity read and the operation.
// `check_verdict` reads the check engine's report.
Envelope run_oracle_request(const EngineRequest& request, CheckVerdict check_verdict);

// The engines folder as the envelope shows it: relative to the repository when inside it ("." for
// the repository itself), otherwise as given, with forward slashes.
std::string engine_dir_display(const std::string& engines, const std::string& repository);

// "sha256:" and the text in lower case when it is 64 hexadecimal digits; nothing otherwise.
std::optional<std::string> sha256_identity_label(const std::optional<std::string>& text);

}  // namespace morvik::engine
