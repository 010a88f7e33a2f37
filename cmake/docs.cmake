# The documentation a prefix holds, as a Debian library's -dev package has
# it in /usr/share/doc/ and /usr/share/man/:
#
#   share/doc/korvalen/          LICENSE, device-layer.md (the guide) and
#                                examples/ (both builds install them)
#   share/doc/korvalen/html/     the API reference, made by Doxygen from the
#                                public headers' comments (desktop build)
#   share/man/man1/              korvalen-sim.1 (desktop build) and
#                                korvalen-board.1 (handheld build), made by
#                                help2man from the programs' own --help
#
# korvalen_docs builds them (the reference and korvalen-sim's page in the
# desktop build, korvalen-board's in the handheld one). They are part of
# the default build where Doxygen and help2man are installed (bash
# scripts/setup.sh docs); elsewhere korvalen_docs fails and says what to
# install, and the prefix goes without them. A build with the tests needs
# them: the tests check what the prefix holds.
set(KORVALEN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/korvalen)
set(KORVALEN_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)

find_program(KORVALEN_DOXYGEN doxygen)
find_program(KORVALEN_HELP2MAN help2man)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(KORVALEN_DOCS OFF)
set(KORVALEN_DOCS_ALL "")
if(KORVALEN_DOXYGEN AND KORVALEN_HELP2MAN AND Python3_Interpreter_FOUND)
  set(KORVALEN_DOCS ON)
  set(KORVALEN_DOCS_ALL ALL)
elseif(KORVALEN_TESTS)
  message(FATAL_ERROR "The tests check the installed reference and manual pages, which need Doxygen, "
                      "help2man and Python: bash scripts/setup.sh docs (or all) installs them")
endif()

# korvalen_man_page(TARGET PROGRAM NAME DESCRIPTION DEPENDS...): the manual
# page NAME.1 of the program PROGRAM, made after DEPENDS, installed where it
# was made; sets KORVALEN_MAN_PAGE to its file.
function(korvalen_man_page target program name description)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DNAME=${name} -DDESCRIPTION=${description}
      -DOUTPUT=${page} -DSOURCE_DATE_FILE=${KORVALEN_VERSION_DIR}/source_date.txt
      -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake ${PROJECT_SOURCE_DIR}/cmake/usage_heading.sh
      ${KORVALEN_VERSION_DIR}/version.txt
    COMMENT "Manual page of ${name}, from its --help"
    VERBATIM)
  add_custom_target(${target} ${KORVALEN_DOCS_ALL} DEPENDS ${page})
  set(KORVALEN_MAN_PAGE ${page} PARENT_SCOPE)
  if(KORVALEN_INSTALL)
    install(FILES ${page} DESTINATION ${KORVALEN_MAN_DIR} OPTIONAL)
  endif()
endfunction()

if(KORVALEN_INSTALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/device-layer.md
          DESTINATION ${KORVALEN_DOC_DIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${KORVALEN_DOC_DIR}/examples)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  # The reference: the headers as installed, the guide as its first page,
  # copied into one folder (Doxygen makes a page for each folder, the
  # sources' and the build's). Its warnings name the copies, whose lines
  # are the headers'.
  set(KORVALEN_REFERENCE_DIR ${PROJECT_BINARY_DIR}/reference)
  set(staged ${KORVALEN_REFERENCE_DIR}/input)
  set(reference_sources
    ${KORVALEN_PUBLIC_INCLUDE}/korvalen/wiz.h
    ${KORVALEN_PUBLIC_INCLUDE}/korvalen/buttons.h
    ${KORVALEN_PUBLIC_INCLUDE}/korvalen/pollux_set.h
    ${KORVALEN_PUBLIC_INCLUDE}/korvalen/sim_main.h
    ${KORVALEN_GENERATED_INCLUDE}/korvalen/version.h)
  set(reference_headers "")
  foreach(header ${reference_sources})
    get_filename_component(name ${header} NAME)
    list(APPEND reference_headers ${staged}/korvalen/${name})
  endforeach()
  set(KORVALEN_REFERENCE_GUIDE ${staged}/device-layer.md)
  list(JOIN reference_headers " " KORVALEN_REFERENCE_INPUT)
  set(KORVALEN_REFERENCE_STRIP ${staged})
  configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${KORVALEN_REFERENCE_DIR}/Doxyfile @ONLY)
  if(KORVALEN_DOCS)
    set(make_reference ${KORVALEN_DOXYGEN} ${KORVALEN_REFERENCE_DIR}/Doxyfile)
  else()
    set(make_reference ${CMAKE_COMMAND} -E echo "no Doxygen or Python for the reference: bash scripts/setup.sh docs installs them"
      COMMAND ${CMAKE_COMMAND} -E false)
  endif()
  add_custom_command(OUTPUT ${KORVALEN_REFERENCE_DIR}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KORVALEN_REFERENCE_DIR}/html ${staged}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/korvalen
    COMMAND ${CMAKE_COMMAND} -E copy ${reference_sources} ${staged}/korvalen/
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/device-layer.md ${staged}/
    COMMAND ${make_reference}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/reference/stable_names.py ${KORVALEN_REFERENCE_DIR}/html
    DEPENDS ${reference_sources} ${PROJECT_SOURCE_DIR}/docs/device-layer.md ${KORVALEN_REFERENCE_DIR}/Doxyfile
      ${PROJECT_SOURCE_DIR}/docs/reference/header_filter.py ${PROJECT_SOURCE_DIR}/docs/reference/stable_names.py
    WORKING_DIRECTORY ${KORVALEN_REFERENCE_DIR}
    COMMENT "API reference of include/korvalen/ (Doxygen; a warning fails it)"
    VERBATIM)
  add_custom_target(korvalen_reference ${KORVALEN_DOCS_ALL} DEPENDS ${KORVALEN_REFERENCE_DIR}/html/index.html)

  korvalen_man_page(korvalen_sim_man_page $<TARGET_FILE:korvalen-sim> korvalen-sim
    "the korvalen launcher, or a program of the front end, on a simulated handheld" korvalen-sim)
  add_custom_target(korvalen_docs DEPENDS korvalen_reference korvalen_sim_man_page)

  if(KORVALEN_INSTALL)
    install(DIRECTORY ${KORVALEN_REFERENCE_DIR}/html DESTINATION ${KORVALEN_DOC_DIR} OPTIONAL)
  endif()
endif()
