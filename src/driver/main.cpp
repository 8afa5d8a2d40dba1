#include "driver/conversion_run.hpp"
#include "io/console.hpp"

#ifdef _WIN32
#include <string>
#include <vector>

#include "io/platform.hpp"

// The wide-character entry, so that paths outside the ANSI code page reach
// the program intact; inside it they are UTF-8, as on every other system.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(facetor::io::to_utf8(argv[i]));
    std::vector<const char*> pointers;
    for (const auto& a : args) pointers.push_back(a.c_str());
    facetor::io::Console console;
    const int status = facetor::driver::run_conversion(argc, pointers.data(), console);
    console.flush();
    return status;
}
#else
int main(int argc, char** argv) {
    facetor::io::Console console;
    const int status = facetor::driver::run_conversion(argc, argv, console);
    console.flush();
    return status;
}
#endif
