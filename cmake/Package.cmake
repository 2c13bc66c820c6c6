# What `cmake --install` puts beside the programs' own install() rules, and the Debian package
# that CPack makes of it all (`./run package`). Included after every program is defined.

# The RTSP bridge runs as a system service; its unit names the program where it is installed.
set(TAVIK_SYSTEMD_UNIT_DIR "lib/systemd/system"
    CACHE STRING "Where systemd's unit files are installed, relative to the prefix")
if(TARGET tavik-bridge)
  set(TAVIK_BRIDGE_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/tavik-bridge)
  configure_file(${PROJECT_SOURCE_DIR}/resources/tavik-bridge.service.in
                 ${PROJECT_BINARY_DIR}/tavik-bridge.service @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tavik-bridge.service DESTINATION ${TAVIK_SYSTEMD_UNIT_DIR})
  # systemd rereads its units, stops the bridge before it is removed and restarts a running
  # one after an upgrade.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/resources/debian/postinst
                                         ${PROJECT_SOURCE_DIR}/resources/debian/prerm
                                         ${PROJECT_SOURCE_DIR}/resources/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  find_program(SYSTEMD_ANALYZE_PROGRAM systemd-analyze)
  if(TAVIK_TESTS AND NOT TAVIK_FUZZ AND SYSTEMD_ANALYZE_PROGRAM)
    # The same unit naming the program in the build tree, which systemd-analyze wants to find.
    set(TAVIK_BRIDGE_PROGRAM "$<TARGET_FILE:tavik-bridge>")
    configure_file(${PROJECT_SOURCE_DIR}/resources/tavik-bridge.service.in
                   ${PROJECT_BINARY_DIR}/unit-check/tavik-bridge.service.in @ONLY)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/unit-check/tavik-bridge.service
         INPUT ${PROJECT_BINARY_DIR}/unit-check/tavik-bridge.service.in)
    add_test(NAME BridgeServiceUnitIsValid
             COMMAND ${CMAKE_COMMAND} -DSYSTEMD_ANALYZE=${SYSTEMD_ANALYZE_PROGRAM}
                     -DUNIT=${PROJECT_BINARY_DIR}/unit-check/tavik-bridge.service
                     -P ${PROJECT_SOURCE_DIR}/cmake/VerifyUnit.cmake)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavik-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavik Viewer developers")
set(CPACK_PACKAGE_CONTACT "Tavik Viewer developers <maintainers@tavik-viewer.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live viewer for networked DVRs")
# Broken into lines for the package's control file, which keeps them as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Tavik Viewer keeps a list of DVRs, connects to one over TCP (directly or"
       "through an IP server that finds it by its MAC address) and shows the H.264"
       "live video of its cameras: one channel in its window, or many channels of"
       "many DVRs on a camera wall. It plays the DVR's sound, talks back through the"
       "microphone, steers pan/tilt cameras, saves pictures as JPEG and records"
       "video with sound."
       ""
       "Beside the viewer (tavik-viewer) come a command-line client for scripting"
       "(tavik-cli), a DVR simulator for trying them out (tavik-dvr-sim) and, where"
       "it is built, the RTSP bridge (tavik-bridge) with its systemd unit.")
# Where the unit file says the programs are.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link are found by dpkg-shlibdeps; the rest is named here: the
# viewer draws its caption and statistics in DejaVu Sans Mono. A program can add what it
# loads at run time with set_property(GLOBAL APPEND PROPERTY TAVIK_PACKAGE_DEPENDS PACKAGE...).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_property(tavik_package_depends GLOBAL PROPERTY TAVIK_PACKAGE_DEPENDS)
list(PREPEND tavik_package_depends fonts-dejavu-core)
list(JOIN tavik_package_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
