#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {
namespace {

std::string lastError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string fileName) : fileName_(std::move(fileName)) {
    // Every function resolved now, and none of its symbols offered to
    // other libraries.
    handle_ = ::dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw Error(fileName_ + " could not be loaded: " + lastError());
}

void* SharedLibrary::address(const char* name) const {
    ::dlerror();
    void* found = ::dlsym(handle_, name);
    if (found == nullptr) throw Error(fileName_ + " has no " + name + ": " + lastError());
    return found;
}

}  // namespace platform
