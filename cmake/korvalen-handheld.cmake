# The handheld as a CMake toolchain: ARM926EJ-S, soft float, ARM EABI, every
# program linked statically with musl. (Debian's glibc needs a newer kernel
# than the handheld's 2.6, and the handheld has no shared libraries of ours.)
#
#     cmake -DCMAKE_TOOLCHAIN_FILE=PREFIX/lib/cmake/korvalen/korvalen-handheld.cmake -S . -B build
#
# Installed with the korvalen package, it also puts that package's prefix on
# the search path, so find_package(korvalen) finds the handheld variant.
# Needs Debian's g++-arm-linux-gnueabi and musl-dev:armel.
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

# The cross compiler's own C++ headers, in the folder named by its major
# version: musl's specs take the C library's headers away, and C++ needs
# its own back in front of musl's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion
                OUTPUT_VARIABLE korvalen_cxx_version OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE korvalen_result ERROR_QUIET)
if(NOT korvalen_result EQUAL 0)
  message(FATAL_ERROR "korvalen-handheld.cmake: no ${CMAKE_CXX_COMPILER}; on Debian: apt-get install g++-arm-linux-gnueabi")
endif()
string(REGEX MATCH "^[0-9]+" korvalen_cxx_major "${korvalen_cxx_version}")
set(korvalen_cxx_include /usr/arm-linux-gnueabi/include/c++/${korvalen_cxx_major})
if(NOT IS_DIRECTORY ${korvalen_cxx_include})
  message(FATAL_ERROR "korvalen-handheld.cmake: no C++ headers for ${CMAKE_CXX_COMPILER} ${korvalen_cxx_version} in ${korvalen_cxx_include}")
endif()

# musl's headers lean on the Linux kernel's (<sys/soundcard.h> includes
# <linux/soundcard.h>): give them the cross toolchain's kernel headers, and
# nothing else of its C library, through a folder of links in the build tree.
set(korvalen_kernel_include ${CMAKE_BINARY_DIR}/korvalen-kernel-include)
file(MAKE_DIRECTORY ${korvalen_kernel_include})
foreach(dir linux asm asm-generic)
  file(CREATE_LINK /usr/arm-linux-gnueabi/include/${dir} ${korvalen_kernel_include}/${dir} SYMBOLIC)
endforeach()

# The flags, by language: musl instead of glibc, and for C++ no exceptions,
# RTTI or guarded statics, which would need more of the C++ runtime (built
# for glibc) than the headers. libstdc++'s headers ask __GLIBC_PREREQ.
set(KORVALEN_CPU_FLAGS "-mcpu=arm926ej-s -marm -mfloat-abi=soft")
set(KORVALEN_MUSL_C_FLAGS "-specs=${KORVALEN_MUSL_SPECS} -idirafter ${korvalen_kernel_include}")
set(KORVALEN_MUSL_CXX_FLAGS
    "-specs=${KORVALEN_MUSL_SPECS} -isystem ${korvalen_cxx_include} -isystem ${korvalen_cxx_include}/arm-linux-gnueabi -idirafter ${korvalen_kernel_include} \"-D__GLIBC_PREREQ(a,b)=0\" -fno-exceptions -fno-rtti -fno-threadsafe-statics")
# For a link whose compile flags are not musl's (korvalen_musl of the project).
set(KORVALEN_MUSL_LINK_FLAGS "-specs=${KORVALEN_MUSL_SPECS} -static")
set(KORVALEN_MUSL_ONLY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/korvalen-musl-only.ld)

set(CMAKE_C_FLAGS_INIT "${KORVALEN_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KORVALEN_CPU_FLAGS}")
if(KORVALEN_HANDHELD_LIBC STREQUAL "musl")
  string(APPEND CMAKE_C_FLAGS_INIT " ${KORVALEN_MUSL_C_FLAGS}")
  string(APPEND CMAKE_CXX_FLAGS_INIT " ${KORVALEN_MUSL_CXX_FLAGS}")
  # The compile flags reach the link too, musl's specs among them (twice
  # they would be refused).
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_C_STANDARD_LIBRARIES_INIT "\"${KORVALEN_MUSL_ONLY_SCRIPT}\"")
  set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "\"${KORVALEN_MUSL_ONLY_SCRIPT}\"")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# Installed: the package's prefix is the folder above the one that holds
# include/korvalen/ (this file sits in its lib/.../cmake/korvalen/).
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/korvalen-config.cmake)
  set(korvalen_prefix ${CMAKE_CURRENT_LIST_DIR})
  foreach(level 1 2 3 4)
    get_filename_component(korvalen_prefix ${korvalen_prefix} DIRECTORY)
    if(EXISTS ${korvalen_prefix}/include/korvalen/wiz.h)
      if(NOT korvalen_prefix IN_LIST CMAKE_PREFIX_PATH)
        list(APPEND CMAKE_PREFIX_PATH ${korvalen_prefix})
      endif()
      break()
    endif()
  endforeach()
endif()
