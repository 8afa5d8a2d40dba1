// SPDX-License-Identifier: MIT
// facetor-check: what a conversion keeps and what it drops (check_run.hpp).
#include "check/check_run.hpp"
#include "program/entry.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return facetor::program::enter(facetor::program::ProgramId::check, facetor::check::run_check, argc, argv);
}
