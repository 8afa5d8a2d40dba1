// SPDX-License-Identifier: MIT
#include "io/platform.hpp"
#include "tree/tree_run.hpp"

// facetor-tree (tree_run.hpp).  The report page is not part of this build:
// its writer goes into the hook here when it exists.

#ifdef _WIN32
int wmain(int argc, wchar_t** argv);
int wmain(int argc, wchar_t** argv) {
    const char* const* args = facetor::io::utf8_arguments(argc, argv);
    if (args == nullptr) return 2;
    return facetor::tree::run_tree(argc, args);
}
#else
int main(int argc, char** argv) {
    facetor::io::claim_standard_descriptors();
    return facetor::tree::run_tree(argc, argv);
}
#endif
