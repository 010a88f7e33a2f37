# The handheld as a CMake toolchain: ARM926EJ-S, soft float, ARM EABI, every
# program linked statically with musl. (Debian's glibc needs a newer kernel
# than the handheld's 2.6, and the handheld has no shared libraries of ours.)
#
#     cmake -DCMAKE_TOOLCHAIN_FILE=PREFIX/lib/cmake/korvalen/korvalen-handheld.cmake -S . -B build
#
# Installed with the korvalen package, it also puts that package's prefix on
# the search path, so find_package(korvalen) finds the handheld variant.
# Needs Debian's g++-arm-linux-gnueabi and musl-dev:armel. C++ programs get
# the standard library built for musl that the package installs beside
# itself (lib/korvalen/handheld-c++/), exceptions and RTTI on.
#
# Every link also reads korvalen-musl-only.ld (beside this file), which
# stops a link that took glibc's start files with a message that says so:
# that is what happens when the flags set here are replaced (a CMAKE_C_FLAGS
# of its own and a plain -static link) instead of added to.
#
# KORVALEN_HANDHELD_LIBC=glibc keeps glibc, statically, as the programs'
# default and leaves musl to the targets that link the flags below (the
# korvalen project's own build does that: its tests run under qemu-arm with
# glibc, its handheld programs link musl).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# For the korvalen package and the projects that use it.
set(KORVALEN_HANDHELD ON)
if(NOT KORVALEN_HANDHELD_LIBC)
  set(KORVALEN_HANDHELD_LIBC musl)
endif()
if(NOT KORVALEN_HANDHELD_LIBC MATCHES "^(musl|glibc)$")
  message(FATAL_ERROR "korvalen-handheld.cmake: KORVALEN_HANDHELD_LIBC is musl or glibc, not ${KORVALEN_HANDHELD_LIBC}")
endif()
# The compiler checks build programs too: they must link the same C library.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVALEN_HANDHELD_LIBC)

set(KORVALEN_MUSL_SPECS /usr/lib/arm-linux-musleabi/musl-gcc.specs)
if(NOT EXISTS ${KORVALEN_MUSL_SPECS})
  message(FATAL_ERROR "korvalen-handheld.cmake: no musl for the handheld (${KORVALEN_MUSL_SPECS}); "
                      "on Debian: dpkg --add-architecture armel; apt-get install musl-dev:armel")
endif()

# The cross compiler's major version names the folder of the C++ headers
# that go with it.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion
                OUTPUT_VARIABLE korvalen_cxx_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE korvalen_result ERROR_QUIET)
if(NOT korvalen_result EQUAL 0)
  message(FATAL_ERROR "korvalen-handheld.cmake: no ${CMAKE_CXX_COMPILER}; on Debian: apt-get install g++-arm-linux-gnueabi")
endif()
string(REGEX MATCH "^[0-9]+" KORVALEN_CXX_MAJOR "${korvalen_cxx_version}")

# musl's headers lean on the Linux kernel's (<sys/soundcard.h> includes
# <linux/soundcard.h>): give them the cross toolchain's kernel headers, and
# nothing else of its C library, through a folder of links in the build tree.
set(korvalen_kernel_include ${CMAKE_BINARY_DIR}/korvalen-kernel-include)
file(MAKE_DIRECTORY ${korvalen_kernel_include})
foreach(dir linux asm asm-generic)
  file(CREATE_LINK /usr/arm-linux-gnueabi/include/${dir} ${korvalen_kernel_include}/${dir} SYMBOLIC)
endforeach()

# The flags, by language: musl instead of glibc. For C++, the standard
# library built against musl (Debian's libstdc++ for this compiler is
# glibc's): its headers in front of musl's, its archives on the link path,
# with exceptions, RTTI and thread-safe statics as in any C++ program.
set(KORVALEN_CPU_FLAGS "-mcpu=arm926ej-s -marm -mfloat-abi=soft")
set(KORVALEN_MUSL_C_FLAGS "-specs=${KORVALEN_MUSL_SPECS} -idirafter ${korvalen_kernel_include}")
set(KORVALEN_MUSL_ONLY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/korvalen-musl-only.ld)
# korvalen_handheld_cxx(ROOT): the C++ and link flags with the standard
# library in ROOT (ROOT/include/c++/MAJOR/, ROOT/lib/libstdc++.a), as
# scripts/build-handheld-libstdcxx.sh makes it and the handheld build
# installs it (lib/korvalen/handheld-c++/ in the prefix).
macro(korvalen_handheld_cxx root)
  set(KORVALEN_HANDHELD_CXX_ROOT ${root})
  set(KORVALEN_MUSL_CXX_FLAGS
      "-specs=${KORVALEN_MUSL_SPECS} -nostdinc++ -isystem ${root}/include/c++/${KORVALEN_CXX_MAJOR} -isystem ${root}/include/c++/${KORVALEN_CXX_MAJOR}/arm-linux-musleabi -idirafter ${korvalen_kernel_include}")
  # For a link whose compile flags are not musl's (korvalen_musl of the project).
  set(KORVALEN_MUSL_LINK_FLAGS "-specs=${KORVALEN_MUSL_SPECS} -static -L${root}/lib")
endmacro()

# Installed: the package's prefix is the folder above the one that holds
# include/korvalen/ (this file sits in its lib/.../cmake/korvalen/); the
# handheld build installs the C++ library there too.
set(korvalen_prefix "")
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/korvalen-config.cmake)
  set(korvalen_dir ${CMAKE_CURRENT_LIST_DIR})
  foreach(level 1 2 3 4)
    get_filename_component(korvalen_dir ${korvalen_dir} DIRECTORY)
    if(EXISTS ${korvalen_dir}/include/korvalen/wiz.h)
      set(korvalen_prefix ${korvalen_dir})
      break()
    endif()
  endforeach()
endif()
if(korvalen_prefix)
  korvalen_handheld_cxx(${korvalen_prefix}/lib/korvalen/handheld-c++)
  if(KORVALEN_HANDHELD_LIBC STREQUAL "musl"
     AND NOT IS_DIRECTORY ${KORVALEN_HANDHELD_CXX_ROOT}/include/c++/${KORVALEN_CXX_MAJOR})
    message(WARNING "korvalen-handheld.cmake: no C++ library for ${CMAKE_CXX_COMPILER} ${korvalen_cxx_version} "
                    "in ${KORVALEN_HANDHELD_CXX_ROOT}: C++ programs will not build (the handheld build installs it)")
  endif()
else()
  # In the sources, the project's handheld build gives the folder where it
  # builds the library (cmake/handheld_cxx.cmake).
  korvalen_handheld_cxx("${KORVALEN_HANDHELD_CXX_ROOT}")
endif()

set(CMAKE_C_FLAGS_INIT "${KORVALEN_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KORVALEN_CPU_FLAGS}")
if(KORVALEN_HANDHELD_LIBC STREQUAL "musl")
  string(APPEND CMAKE_C_FLAGS_INIT " ${KORVALEN_MUSL_C_FLAGS}")
  string(APPEND CMAKE_CXX_FLAGS_INIT " ${KORVALEN_MUSL_CXX_FLAGS}")
  # The compile flags reach the link too, musl's specs among them (twice
  # they would be refused).
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_C_STANDARD_LIBRARIES_INIT "\"${KORVALEN_MUSL_ONLY_SCRIPT}\"")
  # The C++ library's folder with the libraries, which a program's own
  # linker flags do not replace.
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "\"-L${KORVALEN_HANDHELD_CXX_ROOT}/lib\" \"${KORVALEN_MUSL_ONLY_SCRIPT}\"")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

if(korvalen_prefix AND NOT korvalen_prefix IN_LIST CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_PREFIX_PATH ${korvalen_prefix})
endif()
