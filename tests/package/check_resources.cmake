# Installs the build into a scratch prefix and checks that every file of the expert advisor
# (the advisor and whatever it includes, as mq5/ holds them) and the colour guide arrive
# there as they are in the source tree.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB advisor_files RELATIVE ${SOURCE} ${SOURCE}/mq5/*)
list(FIND advisor_files mq5/TAVRO_Executor.mq5 advisor_at)
if(advisor_at EQUAL -1)
    message(FATAL_ERROR "mq5/TAVRO_Executor.mq5 is missing from the source tree")
endif()
foreach(file ${advisor_files} guides/mt5_color_match_guide.jpg assets/mt5_color_match_guide.jpg)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "${file} was not installed")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE}/${file} ${PREFIX}/${file}
        RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "the installed ${file} differs from the source tree's")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
