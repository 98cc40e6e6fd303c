# The toolchain of the Windows libraries built from Debian's source packages
# (scripts/build-win-libs.sh): the program's clang for MinGW-w64 (mingw-clang.cmake).
# Libraries already built for Windows are searched through the roots listed in
# TAVRO_WIN_LIBS_ROOTS (environment, ';'-separated): the environment reaches CMake's
# try_compile projects too, a cache value would not.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)

set(CMAKE_FIND_ROOT_PATH ${TAVRO_MINGW_SYSROOT} $ENV{TAVRO_WIN_LIBS_ROOTS})
