// SPDX-License-Identifier: MIT
// facetor-export: the converted mesh in other formats (export_run.hpp).
#include "export/export_run.hpp"
#include "program/entry.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return facetor::program::enter(facetor::program::ProgramId::exporting, facetor::exporting::run_export, argc, argv);
}
