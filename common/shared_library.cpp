/*
 * Wraps the dynamic loader: a library that fails to open becomes an exception, while a failed
 * symbol lookup comes back as null.
 */
#include "common/shared_library.hpp"

#include <dlfcn.h>

namespace morvik {

void* open_shared_library(const char* library) {
  // RTLD_NOW binds undefined functions during this call, so a missing one fails here and not at
  // its first use.
  void* const handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    throw std::runtime_error(std::string(library) + " could not be loaded" + (why ? std::string(": ") + why : ""));
  }
  return handle;
}

void* shared_library_symbol(void* handle, const char* name) { return ::dlsym(handle, name); }

}  // namespace morvik
