# Plants, one at a time, an include that reaches the window from the run in a copy of the
# sources, and one that reaches past the codec's face, and expects the build to refuse each; the
# untouched copy must pass. The first three climb with "." or "..": they went around a check
# that read only the folder a name begins with, and compiled while every layer's include folder
# was the repository root.
# Called with SOURCE (the repository), SCRATCH (a folder this empties), LAYERS (comma-separated),
# GENERATOR and CXX.
cmake_minimum_required(VERSION 3.25)

set(copy "${SCRATCH}/source")
set(build "${SCRATCH}/build")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${copy}")
string(REPLACE "," ";" layers "${LAYERS}")
foreach(entry CMakeLists.txt cmake resources ${layers})
    file(COPY "${SOURCE}/${entry}" DESTINATION "${copy}")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${copy}" -B "${build}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "The copy does not configure:\n${output}")
endif()

# The doors go into a source file of the run and lead to a header of the window.
file(GLOB run_sources "${copy}/run/*.cpp")
list(GET run_sources 0 planted)
file(READ "${planted}" original)
file(GLOB window_headers RELATIVE "${copy}/app" "${copy}/app/*.h")
list(GET window_headers 0 header)

# The compiler's own command for that file, to see what the include folders let through.
file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON file GET "${commands}" ${index} file)
    if(file STREQUAL planted)
        string(JSON compile GET "${commands}" ${index} command)
        string(JSON directory GET "${commands}" ${index} directory)
    endif()
endforeach()
if(NOT DEFINED compile)
    message(FATAL_ERROR "No compile command for ${planted}")
endif()

function(run_build output_var)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target velmora_run
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${output_var} "${output}" PARENT_SCOPE)
    set(build_failed ${failed} PARENT_SCOPE)
endfunction()

function(run_compiler output_var)
    execute_process(COMMAND sh -c "${compile} -fsyntax-only" WORKING_DIRECTORY "${directory}"
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${output_var} "${output}" PARENT_SCOPE)
    set(compile_failed ${failed} PARENT_SCOPE)
endfunction()

# The untouched copy passes the check, and the file compiles with its layer's include folders.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target velmora_layer_check
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "The check refuses the untouched sources:\n${output}")
endif()
run_compiler(output)
if(compile_failed)
    message(FATAL_ERROR "${planted} does not compile untouched:\n${output}")
endif()

# The check refuses every door; the compiler refuses the ones the include folders can stop.
# "../" is found beside the file and "jpeg/../" through the link to jpeg/, so only the check
# stops those. The plain "app/" one is what the old check caught. The last goes past the codec's
# face: a header of jpeg/ other than codec.h, which the run links and the compiler finds, so only
# the check stops it.
set(doors "../app/${header}" "./app/${header}" "jpeg/../app/${header}" "app/${header}"
    "jpeg/decode.h")
set(compiler_refuses "./app/${header}" "app/${header}")
set(failures "")
foreach(door ${doors})
    set(line "#include \"${door}\"")
    file(WRITE "${planted}" "${line}\n${original}")
    run_build(output)
    string(FIND "${output}" "${line}" named)
    if(NOT build_failed OR named EQUAL -1)
        string(APPEND failures "The build did not refuse ${line}:\n${output}\n")
    else()
        message(STATUS "The build refuses ${line}")
    endif()
    if(door IN_LIST compiler_refuses)
        run_compiler(output)
        string(FIND "${output}" "${door}" named)
        if(NOT compile_failed OR named EQUAL -1)
            string(APPEND failures "The compiler found ${line}:\n${output}\n")
        else()
            message(STATUS "The compiler refuses ${line}")
        endif()
    endif()
endforeach()

file(WRITE "${planted}" "${original}")
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
