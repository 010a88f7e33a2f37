# What `cmake --install` puts under the prefix, modelled on what Debian's
# libSDL2 and libpng packages install:
#
#   include/korvalen/           wiz.h, buttons.h, pollux_set.h, version.h,
#                               sim_main.h
#   lib/                        libkorvalen-device-sim.a and libkorvalen-model.a,
#                               the simulator's front end libkorvalen-sim-main.a
#                               and libkorvalen-sim-parts.a (desktop build),
#                               libkorvalen-device-handheld.a (handheld build:
#                               a linker script that refuses glibc and reads
#                               the archive, lib/korvalen/ of the same name)
#   lib/cmake/korvalen/         the package (config, version, one targets file
#                               per variant), the toolchain korvalen-handheld.cmake
#                               and the script korvalen-musl-only.ld
#   lib/pkgconfig/              korvalen-device-sim.pc, korvalen-sim-main.pc,
#                               korvalen-device-handheld.pc
#   share/doc/korvalen/,        the documentation: the licence, the guide, the
#   share/man/man1/             examples, the API reference and the manual
#                               pages (cmake/docs.cmake)
#   lib/korvalen/handheld-c++/  the C++ standard library for the handheld's
#                               programs (libstdc++ for musl: include/c++/N/,
#                               lib/libstdc++.a, lib/libsupc++.a), handheld build
#
# The desktop build installs the simulated variant, the handheld build the
# handheld one, both into the same prefix; the files they share are the same
# from either. Everything is found relative to the prefix, so the folder can
# be moved.
include(CMakePackageConfigHelpers)

install(FILES
  ${KORVALEN_PUBLIC_INCLUDE}/korvalen/wiz.h
  ${KORVALEN_PUBLIC_INCLUDE}/korvalen/buttons.h
  ${KORVALEN_PUBLIC_INCLUDE}/korvalen/pollux_set.h
  ${KORVALEN_PUBLIC_INCLUDE}/korvalen/sim_main.h
  ${KORVALEN_GENERATED_INCLUDE}/korvalen/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvalen)

# The pkg-config files find the prefix from their own folder.
file(RELATIVE_PATH KORVALEN_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" KORVALEN_PC_PREFIX "${KORVALEN_PC_PREFIX}")

# korvalen_install_set(SET PC ARCHIVE_DIR TARGETS...): the targets'
# archives (in ARCHIVE_DIR), their CMake targets file
# korvalen-SET-targets.cmake and the pkg-config file PC.
function(korvalen_install_set set pc archive_dir)
  install(TARGETS ${ARGN} EXPORT korvalen-${set}-targets ARCHIVE DESTINATION ${archive_dir})
  install(EXPORT korvalen-${set}-targets NAMESPACE korvalen:: DESTINATION ${KORVALEN_INSTALL_CMAKEDIR})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# korvalen_wrap_flags(FLAGS COMMENT CALL...): the linker flags that wrap
# each CALL, for a .pc file's link flags (in FLAGS), and the same flags as
# comment lines of at most 79 columns (in COMMENT), which say what they are.
function(korvalen_wrap_flags flags_var comment_var)
  list(TRANSFORM ARGN PREPEND "-Wl,--wrap=" OUTPUT_VARIABLE flags)
  list(JOIN flags " " joined)
  set(comment "")
  set(line "#  ")
  foreach(flag ${flags})
    string(LENGTH "${line} ${flag}" length)
    if(length GREATER 79)
      string(APPEND comment "${line}\n")
      set(line "#  ")
    endif()
    string(APPEND line " ${flag}")
  endforeach()
  string(APPEND comment "${line}")
  set(${flags_var} "${joined}" PARENT_SCOPE)
  set(${comment_var} "${comment}" PARENT_SCOPE)
endfunction()

# The validation layer's wraps (platform/simulated/usage/usage.cmake), for
# korvalen-device-sim.pc.
korvalen_wrap_flags(KORVALEN_CHECKED_WRAPS KORVALEN_CHECKED_WRAPS_COMMENT ${KORVALEN_CHECKED_CALLS})

# The simulated variant of a cross build runs the tests under qemu-arm only.
if(TARGET device_sim AND NOT CMAKE_CROSSCOMPILING)
  # The heap calls the model wraps.
  get_target_property(heap_calls platform_sim KORVALEN_HEAP_CALLS)
  korvalen_wrap_flags(KORVALEN_HEAP_WRAPS KORVALEN_HEAP_WRAPS_COMMENT ${heap_calls})
  korvalen_install_set(sim korvalen-device-sim ${CMAKE_INSTALL_LIBDIR} device_sim platform_sim)
endif()
# The front end in a set of its own: it needs SDL2, libpng and giflib,
# which a program of the device library alone does without.
if(TARGET korvalen_sim_main)
  korvalen_install_set(simulator korvalen-sim-main ${CMAKE_INSTALL_LIBDIR} korvalen_sim_main korvalen_sim_parts)
endif()
if(TARGET device_handheld)
  # The archive goes to lib/korvalen/, and in its place under lib/ a linker
  # script of the same name: a link by name or by path, with glibc's start
  # files, stops there with the toolchain's message (korvalen-musl-only.ld),
  # as the CMake target and the toolchain stop it. The CMake target names
  # the archive itself, with that check as a link option.
  korvalen_install_set(handheld korvalen-device-handheld ${CMAKE_INSTALL_LIBDIR}/korvalen device_handheld)
  file(READ ${PROJECT_SOURCE_DIR}/cmake/korvalen-musl-only.ld KORVALEN_MUSL_ONLY_CHECK)
  string(STRIP "${KORVALEN_MUSL_ONLY_CHECK}" KORVALEN_MUSL_ONLY_CHECK)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/libkorvalen-device-handheld.a.in
                 ${PROJECT_BINARY_DIR}/link-script/libkorvalen-device-handheld.a @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/link-script/libkorvalen-device-handheld.a DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
# The C++ library for musl (cmake/handheld_cxx.cmake), with GCC's licence
# and runtime exception, which cover it.
if(TARGET handheld_cxx_library)
  install(DIRECTORY ${KORVALEN_HANDHELD_CXX_ROOT}/ DESTINATION lib/korvalen/handheld-c++
          PATTERN gcc-version EXCLUDE)
endif()

# One version file for both variants: ARM and the desktop differ in pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvalen-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES
  ${PROJECT_SOURCE_DIR}/cmake/package/korvalen-config.cmake
  ${PROJECT_BINARY_DIR}/korvalen-config-version.cmake
  ${PROJECT_SOURCE_DIR}/cmake/korvalen-handheld.cmake
  ${PROJECT_SOURCE_DIR}/cmake/korvalen-musl-only.ld
  DESTINATION ${KORVALEN_INSTALL_CMAKEDIR})
