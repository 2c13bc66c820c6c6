# Fails when a layer includes from a layer it may not use. The layers, lowest first:
#   platform <- media <- link <- config, viewer, tools, bridge
# and controls, the skinned widgets, which stand apart and use none of them. The bridge
# uses no window code; like the viewer's demo, it starts the simulator for its own.
# The tools are named by their folders too (dvr-sim/DvrSimulator.h, cli/...). A layer's
# tests keep to its rules as well, so each layer builds and tests on its own; but for the
# link's tests the simulator stands in for the DVR, as it does for every layer above.
# Run as: cmake -DSOURCE_DIR=<repo> -P CheckLayers.cmake
set(tools "tools|dvr-sim|cli")
set(forbidden_platform "media|link|config|viewer|controls|${tools}")
set(forbidden_media "link|config|viewer|controls|${tools}")
set(forbidden_link "config|viewer|controls|${tools}")
set(forbidden_controls "platform|media|link|config|viewer|${tools}")
set(forbidden_tests_platform "${forbidden_platform}")
set(forbidden_tests_media "${forbidden_media}")
set(forbidden_tests_link "config|viewer|controls|tools|cli")
set(forbidden_tests_controls "${forbidden_controls}")
set(forbidden_bridge "viewer|controls|cli")
set(forbidden_tests_bridge "${forbidden_bridge}")

set(violations "")
foreach(layer platform media link controls bridge)
    set(checks "src|${forbidden_${layer}}" "tests|${forbidden_tests_${layer}}")
    foreach(check ${checks})
        string(REPLACE "|" ";" parts "${check}")
        list(GET parts 0 tree)
        list(REMOVE_AT parts 0)
        string(REPLACE ";" "|" forbidden "${parts}")
        file(GLOB_RECURSE sources "${SOURCE_DIR}/${tree}/${layer}/*.h"
             "${SOURCE_DIR}/${tree}/${layer}/*.cpp")
        foreach(source ${sources})
            file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})/")
            foreach(line ${lines})
                file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
                string(APPEND violations "  ${where}: ${line}\n")
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes from a layer this one may not use:\n${violations}")
endif()
message(STATUS "Layers point one way")
