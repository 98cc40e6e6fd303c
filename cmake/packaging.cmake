# Installation and the CPack zip of the Windows program: the executable, the Qt
# libraries and plugins (Qt's deploy script, windeployqt underneath), the other DLLs it
# loads (curl, QtKeychain, libdeflate, zlib), and the distribution's resource files.
# Included by the top-level CMakeLists.txt after src/app.
# The program and its DLLs go to bin/, where Qt's deploy script expects them.
include(GNUInstallDirs)
if(WIN32 AND TARGET tavro-capture)
    install(TARGETS tavro-capture
        RUNTIME_DEPENDENCY_SET tavro_runtime
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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

# The expert advisor's source and the chart colour guide; the program never opens them.
foreach(folder mq5 guides assets)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
        message(FATAL_ERROR "${folder}/ is missing from the source tree: the package needs it")
    endif()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION .)
endforeach()

set(CPACK_PACKAGE_NAME "TAVRO_Capture")
set(CPACK_PACKAGE_VENDOR "TAVRO")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "TAVRO_Capture-${PROJECT_VERSION}-win64")
include(CPack)
