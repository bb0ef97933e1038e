# Fails when a file of a layer includes a file of a layer its own layer may not use.
# Called by the build with ROOT, LAYERS (lowest first, comma-separated) and USES_<layer> for each,
# and FACE_<layer> for a layer whose other layers may include only that one header of it.
#
# The compiler refuses most such includes by itself: a layer's include folders hold only the
# layers it links (velmora_layer in CMakeLists.txt). It cannot refuse a name that climbs:
# "../app/form1.h" is found beside the including file, and "jpeg/../app/form1.h" through the link
# to jpeg/, since the kernel follows a link before the "..". So every include is resolved here to
# the file it names:
# - a name holding "." or ".." (or starting at "/") must lead, from the including file's folder,
#   to a file in the layer's own folder;
# - any other name is looked for beside the including file, then from the root; one that reaches
#   a layer's folder must reach the layer's own or one it may use;
# - an include whose name is a macro, and a link inside a layer's folder, are refused, since
#   they could lead anywhere.
# A directive is read as the compiler reads it: continued lines joined, comments between its
# parts, "%:" for "#", and one that follows the end of a block comment on its line.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" layers "${LAYERS}")
file(REAL_PATH "${ROOT}" root)
set(comment "/\\*([^*]|\\*+[^*/])*\\*+/")
set(space "([ \t\r]|${comment})*")
set(start "(\n|\\*/)${space}(#|%:)${space}(include_next|include|import)")
set(failures "")

foreach(layer ${layers})
    string(REPLACE "," ";" allowed "${USES_${layer}}")
    list(FIND layers ${layer} layer_rank)
    foreach(used ${allowed})
        list(FIND layers ${used} used_rank)
        if(used_rank EQUAL -1 OR used_rank GREATER_EQUAL layer_rank)
            string(APPEND failures "  ${layer} may use ${used}, which is not a layer below it\n")
        endif()
    endforeach()
    string(REPLACE ";" ", " uses_text "${allowed}")
    list(APPEND allowed ${layer})

    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/${layer}/*")
    foreach(entry ${entries})
        file(RELATIVE_PATH name "${root}" "${entry}")
        if(IS_SYMLINK "${entry}")
            string(APPEND failures "  ${name}: a link inside a layer's folder can lead anywhere\n")
            continue()
        endif()
        if(IS_DIRECTORY "${entry}")
            continue()
        endif()
        get_filename_component(folder "${entry}" DIRECTORY)
        file(READ "${entry}" content)
        # Semicolons and brackets would split or glue the list of matches; no include needs them.
        string(REGEX REPLACE "[][;]" " " content "${content}")
        string(REGEX REPLACE "\\\\\r?\n" "" content "${content}")
        string(REGEX MATCHALL "${start}[^\n]*" directives "\n${content}")
        foreach(directive ${directives})
            string(REGEX REPLACE "^${start}${space}" "" operand "${directive}")
            if(operand MATCHES "^\"([^\"]*)\"")
                set(quoted TRUE)
            elseif(operand MATCHES "^<([^>]*)>")
                set(quoted FALSE)
            else()
                string(APPEND failures "  ${name}: #include ${operand}: a name the check cannot "
                    "read\n")
                continue()
            endif()
            set(included "${CMAKE_MATCH_0}")
            set(path "${CMAKE_MATCH_1}")

            if(path MATCHES "^/" OR path MATCHES "(^|/)\\.\\.?(/|$)")
                set(beside "${path}")
                if(NOT path MATCHES "^/")
                    set(beside "${folder}/${path}")
                endif()
                # The kernel's own resolution, as the compiler gets it beside the including file.
                execute_process(COMMAND realpath -e -- "${beside}" OUTPUT_VARIABLE real
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE missing ERROR_QUIET)
                string(FIND "${real}" "${root}/${layer}/" inside)
                if(NOT quoted OR missing OR NOT inside EQUAL 0)
                    if(missing)
                        # Not beside: the compiler goes on to the include folders, whose links
                        # lead back into the root.
                        cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${root}" NORMALIZE
                            OUTPUT_VARIABLE real)
                    endif()
                    set(names "")
                    if(EXISTS "${real}")
                        file(RELATIVE_PATH real "${root}" "${real}")
                        set(names " (it names ${real})")
                    endif()
                    string(APPEND failures "  ${name}: #include ${included}${names}: a name "
                        "with \".\" or \"..\" must lead to a file in ${layer}/\n")
                endif()
                continue()
            endif()

            if(quoted AND EXISTS "${folder}/${path}")
                continue()
            endif()
            string(REGEX MATCH "^[^/]+/" reached "${path}")
            string(REPLACE "/" "" reached "${reached}")
            list(FIND layers "${reached}" is_layer)
            list(FIND allowed "${reached}" is_allowed)
            if(is_layer GREATER -1 AND is_allowed EQUAL -1)
                string(APPEND failures "  ${name}: #include ${included} (${layer} may use: "
                    "${uses_text})\n")
            elseif(NOT reached STREQUAL layer AND DEFINED FACE_${reached}
                    AND NOT path STREQUAL FACE_${reached})
                string(APPEND failures "  ${name}: #include ${included} (outside ${reached}/, "
                    "only ${FACE_${reached}})\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "An include runs against the layers:\n${failures}")
endif()
