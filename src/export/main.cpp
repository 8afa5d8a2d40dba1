// SPDX-License-Identifier: MIT
#include "export/export_run.hpp"
#include "io/console.hpp"
#include "io/platform.hpp"

// facetor-export: the converted mesh in other formats (export_run.hpp).
namespace {
facetor::io::Console out(1);
facetor::io::Console err(2);
}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    const char* const* args = facetor::io::utf8_arguments(argc, argv);
    if (args == nullptr) return 2;
    return facetor::exporting::run_export(argc, args, out, err);
}
#else
int main(int argc, char** argv) {
    if (!facetor::io::claim_standard_descriptors()) out.fail();
    return facetor::exporting::run_export(argc, argv, out, err);
}
#endif
