# Installs the build into a scratch prefix and checks that the expert advisor's source
# and the colour guide arrive there as they are in the source tree.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file mq5/TAVRO_Executor.mq5 mq5/TavroSignal.mqh guides/mt5_color_match_guide.jpg
        assets/mt5_color_match_guide.jpg)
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
