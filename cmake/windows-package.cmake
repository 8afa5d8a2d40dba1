# SPDX-License-Identifier: MIT
# The Windows ZIP (cmake --workflow --preset windows-package): the programs
# and their manual pages as text (install-rules.cmake), README and LICENSE
# as text with CR LF line ends, and the example, all in one folder.
facetor_windows_text(README.md .)
facetor_windows_text(LICENSE .)
install(FILES examples/box.ase examples/README.md DESTINATION examples COMPONENT runtime)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME facetor)
set(CPACK_PACKAGE_VENDOR "The Facetor authors")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_STRIP_FILES ON)
