#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// A system library that is opened when it is first needed instead of when
// the program starts (network, keyring and archive work never runs before the
// window is on the screen, and loading those libraries and everything they
// pull in would delay it). Once open it stays loaded for the process's life.
class SharedLibrary {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Opens the library by its file name, found where the dynamic linker
    // finds the libraries the program links; Error when it cannot be opened.
    explicit SharedLibrary(std::string fileName);

    // Sets `function` to the library's function `name` (looked up in the
    // library and the libraries it loaded); Error when it has none.
    template <typename Function>
    void resolve(Function*& function, const char* name) const {
        function = reinterpret_cast<Function*>(address(name));
    }

private:
    void* address(const char* name) const;

    std::string fileName_;
    void* handle_ = nullptr;
};

}  // namespace platform
