# SPDX-License-Identifier: MIT
# The Windows ZIP (cmake --workflow --preset windows-package): the programs
# and their manual pages as text (install-rules.cmake), a README of its own
# (how to run the programs from a command prompt and from PowerShell), the
# licence and the example, every text with CR LF line ends.
facetor_windows_text(doc/README-windows.md . README.txt)
facetor_windows_text(LICENSE .)
facetor_windows_text(examples/box.ase examples box.ase)
# The box's texture, as it is (no text).
install(FILES examples/crate.png DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME facetor)
set(CPACK_PACKAGE_VENDOR "The Facetor authors")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_STRIP_FILES ON)
