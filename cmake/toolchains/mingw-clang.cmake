# Debian's clang 14 and LLVM's linker for Windows x86-64, against MinGW-w64's headers and
# import libraries and GCC 12's posix-threads libstdc++ and runtime: the one compiler of
# the Windows program (mingw-w64-x86_64.cmake) and of the libraries built for it
# (win-libs.cmake), included by both. Its DLLs need the same runtime DLLs as GCC's; why
# clang rather than MinGW GCC is in docs/development.md.
#
# clang does not find Debian's posix-variant GCC by itself: the C++ headers and GCC's
# libraries are named here. Two settings make clang's code meet GCC's where they share
# libstdc++:
# - emulated TLS, as GCC uses on this target: libstdc++'s inline code (std::call_once)
#   refers to its thread-locals by the emulated names, which native TLS would not find;
# - type_info equality out of line, as GCC predefines for MinGW (clang does from version 19
#   on); otherwise libstdc++'s headers give clang an inline operator== that the static
#   libstdc++ also defines.
# LLVM's linker, not GNU ld: the programs linked with the static libstdc++ hold typeinfo
# from clang's objects and from GCC's, whose sections GCC marks same-size and pads while
# clang marks them any-one; GNU ld warned "duplicate section ... has different size" for
# each (some 190 lines), lld takes either, the data being the same.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVRO_MINGW_PREFIX x86_64-w64-mingw32)
set(TAVRO_MINGW_SYSROOT /usr/${TAVRO_MINGW_PREFIX})
# GCC's runtime: libstdc++ and libgcc, their headers and DLLs.
set(TAVRO_MINGW_GCC /usr/lib/gcc/${TAVRO_MINGW_PREFIX}/12-posix)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${TAVRO_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TAVRO_MINGW_PREFIX})
set(CMAKE_RC_COMPILER ${TAVRO_MINGW_PREFIX}-windres)
set(CMAKE_AR /usr/bin/${TAVRO_MINGW_PREFIX}-ar)
set(CMAKE_RANLIB /usr/bin/${TAVRO_MINGW_PREFIX}-ranlib)
set(CMAKE_STRIP /usr/bin/${TAVRO_MINGW_PREFIX}-strip)

set(CMAKE_C_FLAGS_INIT "--sysroot=${TAVRO_MINGW_SYSROOT} -pthread -femulated-tls")
set(CMAKE_CXX_FLAGS_INIT "--sysroot=${TAVRO_MINGW_SYSROOT} -pthread -femulated-tls \
-D__GXX_TYPEINFO_EQUALITY_INLINE=0 -isystem ${TAVRO_MINGW_GCC}/include/c++ \
-isystem ${TAVRO_MINGW_GCC}/include/c++/${TAVRO_MINGW_PREFIX} \
-isystem ${TAVRO_MINGW_GCC}/include/c++/backward")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${TAVRO_MINGW_GCC} -pthread")
endforeach()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
