# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): writes the
# uninstaller's removal of bin/ as the files it installed there, one by one. The install
# folder is the trader's choice and may hold a bin of theirs, so the uninstaller never
# removes that folder as a whole; a file of ours that something holds open goes at the next
# restart (/REBOOTOK).
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
    "${CPACK_TEMPORARY_DIRECTORY}/bin/*")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
    "${CPACK_TEMPORARY_DIRECTORY}/bin/*")
if(NOT files)
    message(FATAL_ERROR "nothing staged in ${CPACK_TEMPORARY_DIRECTORY}/bin")
endif()

set(text "; Written by cmake/nsis/remove-bin.cmake.\n")
string(APPEND text "!macro TAVRO_REMOVE_BIN_FILES\n")
foreach(file IN LISTS files)
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND text "  Delete /REBOOTOK \"$INSTDIR\\${file}\"\n")
endforeach()
string(APPEND text "!macroend\n")

# Sets $R0 to a file of ours still there (not even marked for the restart), else "".
string(APPEND text "!macro TAVRO_BIN_FILE_LEFT\n  StrCpy $R0 \"\"\n")
foreach(file IN LISTS files)
    string(REPLACE "/" "\\" file "${file}")
    string(APPEND text "  IfFileExists \"$INSTDIR\\${file}\" 0 +2\n")
    string(APPEND text "    StrCpy $R0 \"$INSTDIR\\${file}\"\n")
endforeach()
string(APPEND text "!macroend\n")

# The folders, deepest first, then bin itself: each only when empty. FLAG: /REBOOTOK when
# files of ours in them go at the restart.
set(folders "")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/${entry}")
        list(APPEND folders "${entry}")
    endif()
endforeach()
list(SORT folders)
list(REVERSE folders)
list(APPEND folders "bin")
string(APPEND text "!macro TAVRO_REMOVE_BIN_FOLDERS FLAG\n")
foreach(folder IN LISTS folders)
    string(REPLACE "/" "\\" folder "${folder}")
    string(APPEND text "  RMDir $" "{FLAG} \"$INSTDIR\\${folder}\"\n")
endforeach()
string(APPEND text "!macroend\n")

file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/remove-bin.nsh" "${text}")
