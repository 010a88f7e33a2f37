# korvalen_musl: what makes a program of this build a handheld program,
# static musl instead of glibc, with the flags of the toolchain
# (cmake/korvalen-handheld.cmake). Where the toolchain makes every program
# musl already, there is nothing to add; the project's own handheld build
# keeps glibc as the default for its tests and links this to the programs
# that ship and the ones that stand in for them.
add_library(korvalen_musl INTERFACE)
if(KORVALEN_HANDHELD_LIBC STREQUAL "glibc")
  # The C++ library for musl, which the C++ flags name.
  include(${CMAKE_CURRENT_LIST_DIR}/handheld_cxx.cmake)
  add_dependencies(korvalen_musl handheld_cxx_library)
  # The system's own programs keep to the C++ that asks nothing of the
  # runtime beyond its headers (no exceptions, RTTI or guarded statics), as
  # the device library does; the library's users get the whole language.
  target_compile_options(korvalen_musl INTERFACE
    "$<$<COMPILE_LANGUAGE:C>:SHELL:${KORVALEN_MUSL_C_FLAGS}>"
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:${KORVALEN_MUSL_CXX_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics>")
  target_link_options(korvalen_musl INTERFACE "SHELL:${KORVALEN_MUSL_LINK_FLAGS}" ${KORVALEN_MUSL_ONLY_SCRIPT})

  # The same bytes from every checkout: no folder names of this machine in
  # the programs, and no build ID, a hash that would carry any difference
  # along.
  target_link_libraries(korvalen_musl INTERFACE korvalen_file_prefix_map)
  target_link_options(korvalen_musl INTERFACE -Wl,--build-id=none)
endif()
