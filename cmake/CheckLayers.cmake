# Fails when a layer includes from a layer it may not use. The layers, lowest first:
#   platform <- media <- link <- config, viewer, tools
# and controls, the skinned widgets, which stand apart and use none of them.
# Run as: cmake -DSOURCE_DIR=<repo> -P CheckLayers.cmake
set(forbidden_platform "media|link|config|viewer|controls|tools")
set(forbidden_media "link|config|viewer|controls|tools")
set(forbidden_link "config|viewer|controls|tools")
set(forbidden_controls "platform|media|link|config|viewer|tools")

set(violations "")
foreach(layer platform media link controls)
    file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
    foreach(source ${sources})
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden_${layer}})/")
        foreach(line ${lines})
            file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
            string(APPEND violations "  ${where}: ${line}\n")
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes that point up the layers:\n${violations}")
endif()
message(STATUS "Layers point one way")
