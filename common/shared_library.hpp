#pragma once
// A shared library opened on first use, and its C functions looked up by name, for the programs
// that should not pay for a library at start-up when most requests never call it.

#include <stdexcept>
#include <string>

namespace morvik {

// Opens `library` (a file name the loader finds, e.g. "libcrypto.so.3") for the life of the process;
// throws std::runtime_error naming it, with the loader's reason, when it cannot be loaded.
void* open_shared_library(const char* library);

// The address of `name` in `handle`, or nothing.
void* shared_library_symbol(void* handle, const char* name);

// Sets `call` to the function `name` of `handle`; throws naming `library` when it lacks it.
template <typename Call>
void resolve_library_call(void* handle, const char* library, Call& call, const char* name) {
  call = reinterpret_cast<Call>(shared_library_symbol(handle, name));
  if (!call) throw std::runtime_error(std::string(library) + " has no " + name);
}

}  // namespace morvik
