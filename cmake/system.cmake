# The system code may see the public headers (include/korvalen/), the seam
# headers of platform/ and its own subsystems, but nothing of the simulated
# backend or the simulator. Its include path is a small tree of links in the
# build folder that holds only those; it stays private to the system's own
# targets and is never installed.
set(SYSTEM_INCLUDE ${PROJECT_BINARY_DIR}/system-include)
file(MAKE_DIRECTORY ${SYSTEM_INCLUDE}/platform)
foreach(dir device tuning launcher assets)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${SYSTEM_INCLUDE}/${dir} SYMBOLIC)
endforeach()
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/platform/handheld ${SYSTEM_INCLUDE}/platform/handheld SYMBOLIC)
file(GLOB seam_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.h)
foreach(h ${seam_headers})
  get_filename_component(name ${h} NAME)
  file(CREATE_LINK ${h} ${SYSTEM_INCLUDE}/platform/${name} SYMBOLIC)
endforeach()

include(GNUInstallDirs)
include(${PROJECT_SOURCE_DIR}/platform/simulated/usage/usage.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/file_prefix_map.cmake)
# Where the package's CMake files go: the config, the targets, the toolchain.
set(KORVALEN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvalen)

# The public headers: include/korvalen/ of the sources, and the version
# header configured into the build folder.
set(KORVALEN_PUBLIC_INCLUDE ${PROJECT_SOURCE_DIR}/include)
set(KORVALEN_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${KORVALEN_PUBLIC_INCLUDE}/korvalen/version.h.in ${KORVALEN_GENERATED_INCLUDE}/korvalen/version.h @ONLY)

# korvalen_device_library(NAME SIMULATED|HANDHELD): the device layer with the
# tuning facility and the pictures as one static library, for programs on
# the handheld; its interface is the public headers alone. The handheld
# backend is inline and header-only; the simulated one is the model,
# platform_sim, linked beside it.
#
# The system's own targets link NAME_private instead, which adds the private
# include path and the backend to the library.
function(korvalen_device_library name backend)
  file(GLOB sources CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tuning/*.cpp
    ${PROJECT_SOURCE_DIR}/device/*.cpp)
  add_library(${name} STATIC ${sources} ${ASSET_SOURCES})
  target_include_directories(${name}
    PRIVATE ${SYSTEM_INCLUDE}
    PUBLIC $<BUILD_INTERFACE:${KORVALEN_PUBLIC_INCLUDE}> $<BUILD_INTERFACE:${KORVALEN_GENERATED_INCLUDE}>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The system code has no exceptions and asks nothing of the C++ runtime
  # beyond its headers, so C programs link the library as it is.
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${name} PRIVATE $<BUILD_INTERFACE:korvalen_strict_warnings>
                                        $<BUILD_INTERFACE:korvalen_file_prefix_map>)

  add_library(${name}_private INTERFACE)
  target_include_directories(${name}_private INTERFACE ${SYSTEM_INCLUDE})
  target_link_libraries(${name}_private INTERFACE ${name})

  if(backend STREQUAL HANDHELD)
    target_compile_definitions(${name} PRIVATE WIZ_BACKEND_HANDHELD=1)
    target_compile_definitions(${name}_private INTERFACE WIZ_BACKEND_HANDHELD=1)
    # The handheld's programs link musl; the desktop's benchmarks build the
    # handheld backend too, against the desktop's C library.
    if(KORVALEN_HANDHELD)
      target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:korvalen_musl>)
      # Installed, it refuses a link against glibc with the toolchain's message.
      target_link_options(${name} INTERFACE
        "$<INSTALL_INTERFACE:$<INSTALL_PREFIX>/${KORVALEN_INSTALL_CMAKEDIR}/korvalen-musl-only.ld>")
    endif()
    set(variant handheld)
  else()
    # Linked, but its include path (the whole tree) stays out of the system's.
    target_link_libraries(${name} PUBLIC $<LINK_ONLY:platform_sim>)
    # Its link options (the calls it wraps) go with the library, installed
    # too: a link-only dependency does not carry them.
    get_target_property(model_link_options platform_sim INTERFACE_LINK_OPTIONS)
    target_link_options(${name} INTERFACE ${model_link_options})
    # The validation layer, which names a program's breaks of the device
    # layer's rules (platform/simulated/usage/).
    korvalen_checked_calls(${name})
    set(variant sim)
  endif()
  set_target_properties(${name} PROPERTIES OUTPUT_NAME korvalen-device-${variant})
endfunction()

# korvalen_launcher_library(NAME DEVICE): the launcher (everything of
# launcher/ but the program entry) over the device library DEVICE, for
# korvalen.gpe, korvalen-sim, the tests and the benchmarks.
function(korvalen_launcher_library name device)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/launcher/*.cpp)
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/launcher/main.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${device}_private)
  target_link_libraries(${name} PRIVATE korvalen_strict_warnings)
endfunction()
