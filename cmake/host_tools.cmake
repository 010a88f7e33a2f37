# The handheld build's desktop tools: korvalen-board, which runs the
# handheld's programs on the desktop, and its bus tap, a qemu plugin. They
# are built from these sources by the desktop's compiler, in a build of
# their own inside this one (host/), and installed with the handheld
# variant: a program built with the handheld toolchain runs there.
include(ExternalProject)

set(KORVALEN_HOST_BUILD ${PROJECT_BINARY_DIR}/host)
set(KORVALEN_BOARD ${KORVALEN_HOST_BUILD}/board/korvalen-board)
set(KORVALEN_BOARD_TAP ${KORVALEN_HOST_BUILD}/board/libkorvalen-board-tap.so)
# Under make, the build shares make's job slots.
set(targets korvalen-board korvalen_board_tap)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(build $(MAKE) ${targets})
else()
  set(build ${CMAKE_COMMAND} --build . --target ${targets})
endif()
ExternalProject_Add(korvalen_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${KORVALEN_HOST_BUILD}
  # No folder of this machine in the programs (they are installed, and the
  # prefix can move).
  CMAKE_ARGS -DKORVALEN_HOST_TOOLS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS=-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${KORVALEN_HOST_BUILD}/=build/"
    "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${KORVALEN_HOST_BUILD}/=build/"
  BUILD_COMMAND ${build}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KORVALEN_BOARD} ${KORVALEN_BOARD_TAP}
  # The compilers of the desktop, not the toolchain's.
  CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH= -DCMAKE_C_COMPILER:FILEPATH=cc -DCMAKE_CXX_COMPILER:FILEPATH=c++)

# Its manual page, from its --help (cmake/docs.cmake).
korvalen_man_page(korvalen_board_man_page ${KORVALEN_BOARD} korvalen-board
  "run a program built for the handheld, its ARM bytes, on a board that plays the handheld's SoC"
  korvalen_host_tools ${KORVALEN_BOARD})
add_custom_target(korvalen_docs DEPENDS korvalen_board_man_page)

if(KORVALEN_INSTALL)
  install(PROGRAMS ${KORVALEN_BOARD} DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where the board looks for it, beside its own folder: lib/korvalen/.
  install(FILES ${KORVALEN_BOARD_TAP} DESTINATION lib/korvalen)
endif()
