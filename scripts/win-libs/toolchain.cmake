# Debian's clang 14 for Windows x86-64 (MinGW-w64 headers and import libraries, GCC 12's
# posix-threads libstdc++ and runtime, GNU ld), for building the Windows libraries from
# Debian's source packages. Against MinGW GCC it took about half the CPU time for qtbase
# (one process per source, no separate assembler, lighter precompiled headers) and builds
# DLLs that need the same runtime DLLs as the program's, which MinGW GCC builds.
# clang does not find Debian's posix-variant GCC by itself and would fall back to the
# host's headers: the C++ headers and GCC's libraries are named here.
# Libraries already built for Windows are searched through the roots listed in
# TAVRO_WIN_LIBS_ROOTS (environment, ';'-separated): the environment reaches CMake's
# try_compile projects too, a cache value would not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-ar)
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-ranlib)

set(_tavro_gcc /usr/lib/gcc/x86_64-w64-mingw32/12-posix)
set(CMAKE_C_FLAGS_INIT "--sysroot=/usr/x86_64-w64-mingw32 -pthread")
set(CMAKE_CXX_FLAGS_INIT "--sysroot=/usr/x86_64-w64-mingw32 -pthread -nostdinc++ \
-isystem ${_tavro_gcc}/include/c++ -isystem ${_tavro_gcc}/include/c++/x86_64-w64-mingw32 \
-isystem ${_tavro_gcc}/include/c++/backward")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${_tavro_gcc} -pthread")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{TAVRO_WIN_LIBS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
