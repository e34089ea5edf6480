#include "data/shared_library.h"

#include <dlfcn.h>

namespace data {

SharedLibrary::SharedLibrary(const char* soname) {
  // Bound now: a missing function is found at the open, where it can be told.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* e = dlerror();
    problem_ = e ? e : std::string(soname) + ": cannot be loaded";
  }
}

void* SharedLibrary::Find(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* fn = dlsym(handle_, name);
  if (fn == nullptr && problem_.empty()) {
    const char* e = dlerror();
    problem_ = e ? e : std::string(name) + ": not in the library";
  }
  return fn;
}

}  // namespace data
