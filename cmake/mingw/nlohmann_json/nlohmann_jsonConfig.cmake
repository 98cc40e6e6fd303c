# The host's header-only nlohmann/json for the MinGW cross build. Only the nlohmann
# folder is exposed (through a link in the build tree): adding /usr/include itself would
# put the host's C library headers before MinGW's.
if(NOT TARGET nlohmann_json::nlohmann_json)
    set(_tavro_json_include ${CMAKE_BINARY_DIR}/host-headers)
    if(NOT EXISTS ${_tavro_json_include}/nlohmann)
        file(MAKE_DIRECTORY ${_tavro_json_include})
        file(CREATE_LINK /usr/include/nlohmann ${_tavro_json_include}/nlohmann SYMBOLIC)
    endif()
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${_tavro_json_include})
    unset(_tavro_json_include)
endif()
