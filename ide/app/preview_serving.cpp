/*
 * Answers a preview address from the roots and moves the result into the shell's form, on the
 * blocking pool when there is a runtime.
 */
#include "ide/app/preview_serving.hpp"

#include "common/runtime/runtime.hpp"

namespace morvik::ide {

shell::SchemeResponse to_scheme_response(PreviewResponse response) {
  shell::SchemeResponse out;
  out.status = response.status;
  for (auto& header : response.headers) out.headers.emplace_back(std::move(header.name), std::move(header.value));
  if (response.file) {
    // Read before `release` gives the file away.
    const auto size = response.file->size();
    out.file = std::make_shared<shell::FileBody>(response.file->release(), size);
  } else {
    out.body = std::move(response.text);
  }
  return out;
}

shell::SchemeHandler preview_scheme(std::shared_ptr<PreviewRoots> roots, runtime::Runtime* runtime) {
  return [roots = std::move(roots), runtime](const shell::SchemeRequest& request,
                                             std::function<void(shell::SchemeResponse)> respond) {
    // The address is copied because `request` is only a reference and may be gone when the pool
    // runs this; `roots` is shared for the same reason.
    auto answer = [roots, uri = request.uri, respond = std::move(respond)] {
      respond(to_scheme_response(preview_scheme_handler(uri, *roots)));
    };
    if (runtime)
      runtime->spawn_blocking(std::move(answer));
    else
      answer();
  };
}

}  // namespace morvik::ide
