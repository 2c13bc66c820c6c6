# Fails when a layer includes from a layer it may not use. The layers, lowest first:
#   platform <- media <- link <- config, viewer, tools
# and controls, the skinned widgets, which stand apart and use none of them.
# A layer's tests keep to its rules too, so each layer builds and tests on its own.
# Run as: cmake -DSOURCE_DIR=<repo> -P CheckLayers.cmake
set(forbidden_platform "media|link|config|viewer|controls|tools")
set(forbidden_media "link|config|viewer|controls|tools")
set(forbidden_link "config|viewer|controls|tools")
set(forbidden_controls "platform|media|link|config|viewer|tools")

set(violations "")
foreach(layer platform media link controls)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp"
         "${SOURCE_DIR}/tests/${layer}/*.h" "${SOURCE_DIR}/tests/${layer}/*.cpp")
    foreach(source ${sources})
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden_${layer}})/")
        foreach(line ${lines})
            file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
            string(APPEND violations "  ${where}: ${line}\n")
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes from a layer this one may not use:\n${violations}")
endif()
message(STATUS "Layers point one way")
