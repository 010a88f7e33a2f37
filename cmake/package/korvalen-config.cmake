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

if(NOT TARGET korvalen::device)
  add_library(korvalen::device INTERFACE IMPORTED)
  set_target_properties(korvalen::device PROPERTIES INTERFACE_LINK_LIBRARIES korvalen::device_${korvalen_VARIANT})
endif()
