# The korvalen device layer for the handheld: the device library with the
# tuning facility, in a simulated variant for desktop builds (beside the
# model of the handheld it runs on) and a handheld variant (static musl,
# ARM926EJ-S), with the headers under include/korvalen/.
#
#     find_package(korvalen 0.2 CONFIG REQUIRED)
#     target_link_libraries(app PRIVATE korvalen::device)
#
# korvalen::device is the variant for the platform being built: the handheld
# one under the toolchain korvalen-handheld.cmake beside this file (or any
# other cross build for ARM), the simulated one otherwise. Each variant is
# installed by its own build into the same prefix; this file loads the one
# the platform needs and fails when that one is missing. The imported
# targets by name: korvalen::device_sim (with korvalen::model) and
# korvalen::device_handheld. KORVALEN_HANDHELD_TOOLCHAIN names the toolchain.
#
# korvalen::sim_main is for a program with its own main, which includes
# korvalen/sim_main.h in the file of its main: with the simulated variant it
# is the simulator's front end, on which the program runs on a simulated
# handheld with the simulator's options; with the handheld variant it is
# korvalen::device, as main is the real entry there. So one line builds
# such a program for either:
#
#     target_link_libraries(app PRIVATE korvalen::sim_main)
#
# The front end needs SDL2, libpng and giflib; where they are missing it is
# left out, and find_package(korvalen COMPONENTS sim_main) fails.
include(CMakeFindDependencyMacro)

set(KORVALEN_HANDHELD_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/korvalen-handheld.cmake)

if(KORVALEN_HANDHELD OR (CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm"))
  set(korvalen_VARIANT handheld)
else()
  set(korvalen_VARIANT sim)
endif()

if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/korvalen-${korvalen_VARIANT}-targets.cmake)
  set(korvalen_FOUND FALSE)
  if(korvalen_VARIANT STREQUAL "handheld")
    set(korvalen_NOT_FOUND_MESSAGE
        "the handheld variant is not installed in ${CMAKE_CURRENT_LIST_DIR}: install the handheld build there too")
  else()
    set(korvalen_NOT_FOUND_MESSAGE
        "the simulated variant is not installed in ${CMAKE_CURRENT_LIST_DIR}: install the desktop build there too, "
        "or configure with -DCMAKE_TOOLCHAIN_FILE=${KORVALEN_HANDHELD_TOOLCHAIN} for the handheld")
  endif()
  return()
endif()

if(korvalen_VARIANT STREQUAL "sim")
  find_dependency(Threads)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/korvalen-${korvalen_VARIANT}-targets.cmake)

set(korvalen_sim_main_FOUND FALSE)
if(korvalen_VARIANT STREQUAL "handheld")
  if(NOT TARGET korvalen::sim_main)
    add_library(korvalen::sim_main INTERFACE IMPORTED)
    set_target_properties(korvalen::sim_main PROPERTIES INTERFACE_LINK_LIBRARIES korvalen::device_handheld)
  endif()
  set(korvalen_sim_main_FOUND TRUE)
elseif(EXISTS ${CMAKE_CURRENT_LIST_DIR}/korvalen-simulator-targets.cmake)
  find_package(SDL2 QUIET)
  find_package(PNG QUIET)
  find_package(GIF QUIET)
  if(TARGET SDL2::SDL2 AND TARGET PNG::PNG AND TARGET GIF::GIF)
    include(${CMAKE_CURRENT_LIST_DIR}/korvalen-simulator-targets.cmake)
    set(korvalen_sim_main_FOUND TRUE)
  endif()
endif()
foreach(component ${korvalen_FIND_COMPONENTS})
  if(NOT korvalen_${component}_FOUND AND korvalen_FIND_REQUIRED_${component})
    set(korvalen_FOUND FALSE)
    set(korvalen_NOT_FOUND_MESSAGE "no component ${component} in ${CMAKE_CURRENT_LIST_DIR} for this platform "
        "(sim_main comes with the simulated variant, and needs SDL2, libpng and giflib)")
    return()
  endif()
endforeach()

if(NOT TARGET korvalen::device)
  add_library(korvalen::device INTERFACE IMPORTED)
  set_target_properties(korvalen::device PROPERTIES INTERFACE_LINK_LIBRARIES korvalen::device_${korvalen_VARIANT})
endif()
