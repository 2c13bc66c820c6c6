# Man pages made from each program's --help and --version by help2man. On by default where
# help2man is found, except in the sanitizer and fuzzing builds, which nobody installs:
# there each relink would run the programs again for nothing.
find_program(HELP2MAN_PROGRAM help2man)
find_program(GZIP_PROGRAM gzip)
if(HELP2MAN_PROGRAM AND GZIP_PROGRAM AND NOT (TAVIK_SANITIZE OR TAVIK_TSAN OR TAVIK_FUZZ))
  set(tavik_man_pages_default ON)
else()
  set(tavik_man_pages_default OFF)
endif()
option(TAVIK_MAN_PAGES "Make and install a man page for each program (needs help2man and gzip)"
       ${tavik_man_pages_default})
if(TAVIK_MAN_PAGES AND NOT (HELP2MAN_PROGRAM AND GZIP_PROGRAM))
  message(FATAL_ERROR "TAVIK_MAN_PAGES needs help2man and gzip: install them or turn it off")
endif()

# tavik_add_man_page(TARGET DESCRIPTION): TARGET's page in section 1, DESCRIPTION its one-line
# summary after the name; built with the program, installed into share/man/man1.
function(tavik_add_man_page target description)
  if(NOT TAVIK_MAN_PAGES)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  # The C locale: help2man finds the "Usage:" line and the sections by English words.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${HELP2MAN_PROGRAM} --no-info --section=1
            --name=${description} --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${GZIP_PROGRAM} -9nf ${page}
    DEPENDS ${target}
    COMMENT "Man page of ${target}"
    VERBATIM)
  add_custom_target(${target}-man-page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
