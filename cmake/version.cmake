# korvalen_version: the target that asks git, at every build, what this
# tree's version is (cmake/write_version.cmake), from the project's own
# version above. Its files, in KORVALEN_VERSION_DIR:
#   version.txt, source_date.txt   read by scripts/make-package.sh
#   build_version.h                the simulator's --version
set(KORVALEN_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
add_custom_target(korvalen_version ALL
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DOUTPUT_DIR=${KORVALEN_VERSION_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/write_version.cmake
  BYPRODUCTS ${KORVALEN_VERSION_DIR}/version.txt ${KORVALEN_VERSION_DIR}/source_date.txt
    ${KORVALEN_VERSION_DIR}/build_version.h
  COMMENT "Version ${PROJECT_VERSION}, and the commit where git knows it"
  VERBATIM)
