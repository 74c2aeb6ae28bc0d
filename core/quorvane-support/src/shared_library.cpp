/*
 * Opens a shared library with dlopen and looks up symbols in it, reporting failures as text.
 */
#include "quorvane_support/shared_library.hpp"

#include <dlfcn.h>

namespace quorvane_support {

Result<SharedLibrary, std::string> SharedLibrary::open(const char* name) {
    // RTLD_NOW resolves undefined symbols here, so a missing one fails the open and not a later
    // call.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return fail(why ? std::string(why) : std::string(name) + " cannot be opened");
    }
    return SharedLibrary(handle, name);
}

void* SharedLibrary::find(const char* symbol, std::string& why) const {
    dlerror();
    void* found = dlsym(handle_, symbol);
    if (!found) why = name_ + " has no " + symbol;
    return found;
}

}  // namespace quorvane_support
