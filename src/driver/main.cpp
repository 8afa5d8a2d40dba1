#include "driver/conversion_run.hpp"
#include "io/console.hpp"
#include "io/platform.hpp"

// The console's block lives in static storage: no run needs memory for its log.
namespace {
facetor::io::Console console;
}

#ifdef _WIN32
#include <cstdlib>
#include <cwchar>

// The wide-character entry, so that paths outside the ANSI code page reach
// the program intact; inside it they are UTF-8, as on every other system.
// The converted arguments share one allocation, checked like every other.
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    std::size_t bytes = 0;
    for (int i = 0; i < argc; ++i) bytes += 3 * std::wcslen(argv[i]) + 1;
    char* text = static_cast<char*>(std::malloc(bytes));
    const char** args = static_cast<const char**>(std::malloc((static_cast<std::size_t>(argc) + 1) * sizeof(char*)));
    if (text == nullptr || args == nullptr) return -1;
    char* p = text;
    for (int i = 0; i < argc; ++i) {
        const std::size_t room = 3 * std::wcslen(argv[i]) + 1;
        if (!facetor::io::to_utf8(argv[i], p, room)) p[0] = '\0';
        args[i] = p;
        p += room;
    }
    args[argc] = nullptr;
    return facetor::driver::run_conversion(argc, args, console);
}
#else
int main(int argc, char** argv) {
    if (!facetor::io::claim_standard_descriptors()) console.fail();
    return facetor::driver::run_conversion(argc, argv, console);
}
#endif
