# SPDX-License-Identifier: MIT
# Debian's hardening (what `dpkg-buildflags` adds for a package:
# -fstack-protector-strong, -D_FORTIFY_SOURCE=3 (Debian gives 2; 3 also checks the copies whose sizes are known only at run time, and so it finds copies to check in facetor), -Wformat
# -Werror=format-security; -Wl,-z,relro -Wl,-z,now), for the release and
# package builds (FACETOR_HARDENING, ON in the presets that build them).
# The optimisation stays the build type's (-O3 for Release, not Debian's
# -O2): facetor's speed is measured at -O3 (bench/run.sh), and its bytes are
# the same either way.  Not for Windows (mingw-w64 would need libssp for the
# stack protector) nor the sanitizer and fuzz builds, whose runtimes replace
# the functions that fortification checks.
option(FACETOR_HARDENING "Build with Debian's hardening flags (stack protector, fortify, relro, bindnow)" OFF)
if(FACETOR_HARDENING AND NOT WIN32)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions(_FORTIFY_SOURCE=3)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
