# Fails when systemd-analyze finds anything to say about a unit file: an error, or a warning
# such as an unknown key, which systemd would ignore without failing.
# Run as: cmake -DSYSTEMD_ANALYZE=<program> -DUNIT=<file> -P VerifyUnit.cmake
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${UNIT}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${UNIT} (exit ${result}):\n${out}")
endif()
message(STATUS "${UNIT} verifies")
