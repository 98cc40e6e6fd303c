# Installation, the CPack zip and the installer of the Windows program: the executable,
# the Qt libraries and plugins, the other DLLs it loads (libcurl, OpenSSL, the compiler's
# runtime; with MSVC whatever vcpkg built, found by Qt's deploy script), and the
# distribution's resource files. Included by the top-level CMakeLists.txt after src/app.
# The program and its DLLs go to bin/, where Qt looks for its plugins.
include(GNUInstallDirs)
if(WIN32 AND TARGET tavro-capture)
    install(TARGETS tavro-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The advisor set-up (with MinGW linked statically: it loads none of the DLLs beside it).
    install(TARGETS tavro-advisor-setup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # What the installer and the uninstaller run, from a copy of their own, to close the
    # running program first (linked statically too).
    install(TARGETS tavro-install-helper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(MINGW)
        # The libraries built from Debian's sources, as laid out by mingw-runtime.cmake.
        install(FILES ${TAVRO_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
        install(FILES ${TAVRO_QT_PLATFORM_PLUGIN}
            DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
        if(EXISTS ${TAVRO_QT_STYLE_PLUGIN})
            install(FILES ${TAVRO_QT_STYLE_PLUGIN} DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
        endif()
    else()
        install(TARGETS tavro-capture RUNTIME_DEPENDENCY_SET tavro_runtime)
        install(RUNTIME_DEPENDENCY_SET tavro_runtime
            DESTINATION ${CMAKE_INSTALL_BINDIR}
            PRE_EXCLUDE_REGEXES "api-ms-.*" "ext-ms-.*" "Qt6.*"
            POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*\\.dll"
            DIRECTORIES "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin")
        qt_generate_deploy_app_script(TARGET tavro-capture
            OUTPUT_SCRIPT tavro_deploy_script
            NO_TRANSLATIONS
            NO_UNSUPPORTED_PLATFORM_ERROR)
        install(SCRIPT ${tavro_deploy_script})
    endif()
endif()

# The expert advisor's source and the chart colour guide; the program never opens them.
foreach(folder mq5 guides assets)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
        message(FATAL_ERROR "${folder}/ is missing from the source tree: the package needs it")
    endif()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION .)
endforeach()

# The values reach cpack as written here: without this its generated configuration reads
# "bin\tavro-capture.exe" with a tab in place of "\t".
set(CPACK_VERBATIM_VARIABLES TRUE)
set(CPACK_PACKAGE_NAME "TAVRO_Capture")
set(CPACK_PACKAGE_VENDOR "TAVRO")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "TAVRO_Capture-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "TAVRO Capture")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "TAVRO Capture")
set(CPACK_GENERATOR ZIP)
if(WIN32)
    # The installer: per user, from our own template (cmake/nsis), named ...-setup.exe.
    list(APPEND CPACK_GENERATOR NSIS)
    list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)
    set(CPACK_NSIS_DISPLAY_NAME "TAVRO Capture")
    set(CPACK_NSIS_PACKAGE_NAME "TAVRO Capture ${PROJECT_VERSION}")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\tavro-capture.exe")
    # The product icon (src/icon/) on the installer and the uninstaller; the program carries
    # it itself, for its shortcut and its uninstall entry.
    set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/icon/tavro.ico)
    set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/icon/tavro.ico)
    set(CPACK_NSIS_MUI_WELCOMEFINISHPAGE_BITMAP ${PROJECT_SOURCE_DIR}/src/icon/tavro_wizard.bmp)
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/nsis/cpack-options.cmake)
    # The uninstaller's list of what it installed in bin/, from the staged files.
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/nsis/remove-bin.cmake)
endif()
include(CPack)
