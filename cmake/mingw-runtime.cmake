# The MinGW-w64 build of the whole program: programs and tests share one bin/ folder that
# also holds the DLLs and Qt plugins they load, laid out as installed, so each of them runs
# under Wine (or on Windows) as it is. The same files are installed beside the program.
# Included by the top-level CMakeLists.txt before the targets are made.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

get_filename_component(tavro_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
get_filename_component(tavro_curl_prefix "${CURL_DIR}/../../.." ABSOLUTE)
get_filename_component(tavro_openssl_prefix "${OPENSSL_INCLUDE_DIR}/.." ABSOLUTE)

set(TAVRO_RUNTIME_DLLS)
foreach(module Core Gui Widgets)
    list(APPEND TAVRO_RUNTIME_DLLS ${tavro_qt_prefix}/bin/Qt6${module}.dll)
endforeach()
list(APPEND TAVRO_RUNTIME_DLLS ${tavro_curl_prefix}/bin/libcurl.dll)
file(GLOB tavro_openssl_dlls ${tavro_openssl_prefix}/bin/lib*.dll)
list(APPEND TAVRO_RUNTIME_DLLS ${tavro_openssl_dlls})
# The compiler's runtime comes with its debugging symbols (libstdc++ alone is 23 MB): the
# copies beside the program go without them.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    unset(found)
    find_file(found ${dll} PATHS ${TAVRO_MINGW_GCC} ${TAVRO_MINGW_SYSROOT}/lib
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE REQUIRED)
    set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll})
    if(NOT EXISTS ${copy} OR ${found} IS_NEWER_THAN ${copy})
        file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
        execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o ${copy} ${found}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(APPEND TAVRO_RUNTIME_DLLS ${copy})
endforeach()
set(TAVRO_QT_PLATFORM_PLUGIN ${tavro_qt_prefix}/plugins/platforms/qwindows.dll)
set(TAVRO_QT_STYLE_PLUGIN ${tavro_qt_prefix}/plugins/styles/qwindowsvistastyle.dll)

foreach(file IN LISTS TAVRO_RUNTIME_DLLS ITEMS ${TAVRO_QT_PLATFORM_PLUGIN})
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "The Windows program needs ${file}, which is missing")
    endif()
endforeach()

# The window tests load QtTest as well, and some run on the offscreen platform; neither is
# ever installed.
file(COPY ${TAVRO_RUNTIME_DLLS} ${tavro_qt_prefix}/bin/Qt6Test.dll
    DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(COPY ${TAVRO_QT_PLATFORM_PLUGIN} ${tavro_qt_prefix}/plugins/platforms/qoffscreen.dll
    DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/platforms)
if(EXISTS ${TAVRO_QT_STYLE_PLUGIN})
    file(COPY ${TAVRO_QT_STYLE_PLUGIN} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/styles)
endif()
