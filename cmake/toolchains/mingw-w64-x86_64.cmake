# Cross build of the Windows program with clang for MinGW-w64 (mingw-clang.cmake). The
# libraries built by scripts/build-win-libs.sh are found through TAVRO_WIN_LIBS, their
# folders ';'-separated. Tests run through Wine: see scripts/wine-run.sh and
# scripts/wine-tests.sh.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-clang.cmake)

set(CMAKE_FIND_ROOT_PATH ${TAVRO_MINGW_SYSROOT} ${TAVRO_WIN_LIBS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRO_WIN_LIBS)

# nlohmann/json is header-only; the host's copy is used without the rest of /usr/include.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/../mingw/nlohmann_json)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh)
