# The system code may see the seam headers of platform/, and its own
# subsystems, but nothing of the simulated backend or the simulator. Its
# include path is a small tree of links that holds only those.
set(SYSTEM_INCLUDE ${CMAKE_BINARY_DIR}/system-include)
file(MAKE_DIRECTORY ${SYSTEM_INCLUDE}/platform)
foreach(dir device tuning launcher assets)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${SYSTEM_INCLUDE}/${dir} SYMBOLIC)
endforeach()
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/platform/handheld ${SYSTEM_INCLUDE}/platform/handheld SYMBOLIC)
file(GLOB seam_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.h)
foreach(h ${seam_headers})
  get_filename_component(name ${h} NAME)
  file(CREATE_LINK ${h} ${SYSTEM_INCLUDE}/platform/${name} SYMBOLIC)
endforeach()

# korvalen_system(NAME SIMULATED|HANDHELD): the system's code as one static
# library. The handheld backend is inline and header-only; the simulated one
# is the platform_sim library.
function(korvalen_system name backend)
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tuning/*.cpp
    ${CMAKE_SOURCE_DIR}/device/*.cpp
    ${CMAKE_SOURCE_DIR}/launcher/*.cpp)
  # The program entry belongs to korvalen.gpe alone.
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/launcher/main.cpp)
  add_library(${name} STATIC ${sources} ${ASSET_SOURCES})
  target_include_directories(${name} PUBLIC ${SYSTEM_INCLUDE})
  target_link_libraries(${name} PRIVATE korvalen_strict_warnings)
  if(backend STREQUAL HANDHELD)
    target_compile_definitions(${name} PUBLIC WIZ_BACKEND_HANDHELD=1)
    # The handheld's programs link musl; the desktop's benchmarks build the
    # handheld backend too, against the desktop's C library.
    if(KORVALEN_HANDHELD)
      target_link_libraries(${name} PUBLIC musl_static)
    endif()
  else()
    # Linked, but its include path (the whole tree) stays out of the system's.
    target_link_libraries(${name} PUBLIC $<LINK_ONLY:platform_sim>)
  endif()
endfunction()
