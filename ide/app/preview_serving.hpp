#pragma once
// The `morvik-preview` scheme as the window shell serves it: each request is answered away from
// the main thread (opening files, and now and then running git, may wait), and a served file is
// handed to the shell as an open file to stream, never read whole.

#include <memory>

#include "ide/preview/preview_scheme.hpp"
#include "ide/shell/shell.hpp"

namespace morvik::runtime {
class Runtime;
}

namespace morvik::ide {

// The handler's answer in the shell's form: status, headers in their order, and the body (the
// refusal's sentence, or the open file).
shell::SchemeResponse to_scheme_response(PreviewResponse response);

// The scheme handler over `roots`, answering on `runtime`'s blocking pool (on the calling thread
// when it is null). `runtime` must outlive the shell's use of the handler.
shell::SchemeHandler preview_scheme(std::shared_ptr<PreviewRoots> roots, runtime::Runtime* runtime);

}  // namespace morvik::ide
