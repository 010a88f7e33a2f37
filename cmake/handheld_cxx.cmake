# The C++ standard library of the handheld's programs: libstdc++ built
# against musl from Debian's gcc-N-source by scripts/build-handheld-libstdcxx.sh,
# in a folder of this build named by a key of everything it is built from
# (the GCC sources, the cross compiler, musl, the script). So it is built
# once: again only where one of them changed, and never by a second
# configure or build of the same tree. The handheld programs of this build
# wait for it (korvalen_musl depends on it); the handheld build installs it
# into the prefix as lib/korvalen/handheld-c++/, where the toolchain finds it.
set(KORVALEN_HANDHELD_CXX_CACHE ${PROJECT_BINARY_DIR}/handheld-c++ CACHE PATH
    "Where the handheld build keeps the C++ library it builds for musl")
set(korvalen_cxx_script ${PROJECT_SOURCE_DIR}/scripts/build-handheld-libstdcxx.sh)
# A change to the script changes the key: configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korvalen_cxx_script})

file(GLOB korvalen_gcc_sources /usr/src/gcc-${KORVALEN_CXX_MAJOR}/gcc-${KORVALEN_CXX_MAJOR}.*-dfsg.tar.xz)
list(LENGTH korvalen_gcc_sources korvalen_count)
if(NOT korvalen_count EQUAL 1)
  message(FATAL_ERROR "The handheld build makes its C++ library from the sources of GCC ${KORVALEN_CXX_MAJOR}, the cross "
                      "compiler's, in /usr/src/gcc-${KORVALEN_CXX_MAJOR}/gcc-${KORVALEN_CXX_MAJOR}.*-dfsg.tar.xz "
                      "(found: ${korvalen_gcc_sources}): apt-get install gcc-${KORVALEN_CXX_MAJOR}-source, "
                      "or bash scripts/setup.sh package")
endif()

# The key: the sources, the compiler as it names itself, musl's library
# and specs, and the script, each by its name and contents (not its
# folder: a copy of the tree has the same key).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE korvalen_compiler_version ERROR_QUIET)
set(korvalen_key "${korvalen_compiler_version}")
foreach(input ${korvalen_gcc_sources} ${KORVALEN_MUSL_SPECS} /usr/lib/arm-linux-musleabi/libc.a ${korvalen_cxx_script})
  file(SHA256 ${input} korvalen_hash)
  get_filename_component(korvalen_name ${input} NAME)
  string(APPEND korvalen_key "${korvalen_name} ${korvalen_hash}\n")
endforeach()
string(SHA256 korvalen_key "${korvalen_key}")
string(SUBSTRING ${korvalen_key} 0 16 korvalen_key)
set(korvalen_cxx_root ${KORVALEN_HANDHELD_CXX_CACHE}/${korvalen_key})

# What an older key left goes: only one library is kept.
file(GLOB korvalen_old LIST_DIRECTORIES true ${KORVALEN_HANDHELD_CXX_CACHE}/*)
list(REMOVE_ITEM korvalen_old ${korvalen_cxx_root})
if(korvalen_old)
  file(REMOVE_RECURSE ${korvalen_old})
endif()

# The folder's name is the key of the inputs, so the command depends on
# nothing else: a tree checked out or copied anew, with its files newer than
# the library, does not build it again. Under make, the library's build
# shares make's job slots.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(korvalen_make MAKE=$(MAKE))
else()
  set(korvalen_make "")
endif()
add_custom_command(OUTPUT ${korvalen_cxx_root}/gcc-version
  COMMAND ${CMAKE_COMMAND} -E env ${korvalen_make}
          bash ${korvalen_cxx_script} ${korvalen_gcc_sources} ${KORVALEN_HANDHELD_CXX_CACHE}/work ${korvalen_cxx_root}
  COMMENT "Building libstdc++ for musl, the handheld's C++ library (once; kept in ${korvalen_cxx_root})"
  VERBATIM)
add_custom_target(handheld_cxx_library DEPENDS ${korvalen_cxx_root}/gcc-version)

korvalen_handheld_cxx(${korvalen_cxx_root})
