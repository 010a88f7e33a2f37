# An interface target for the handheld's own programs: static musl instead of
# glibc, whose Debian build needs a newer kernel than the handheld runs.
set(MUSL_SPECS /usr/lib/arm-linux-musleabi/musl-gcc.specs)
# The cross compiler's own C++ headers, in the folder named by its major version.
string(REGEX MATCH "^[0-9]+" CXX_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
set(CXX_INC /usr/arm-linux-gnueabi/include/c++/${CXX_MAJOR})
if(NOT IS_DIRECTORY ${CXX_INC})
  message(FATAL_ERROR "no C++ headers for ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} in ${CXX_INC}")
endif()

# musl's headers lean on the Linux kernel's (<sys/soundcard.h> includes
# <linux/soundcard.h>); give them the cross toolchain's kernel headers, and
# nothing else of its C library.
set(KERNEL_INC ${CMAKE_BINARY_DIR}/kernel-include)
file(MAKE_DIRECTORY ${KERNEL_INC})
foreach(dir linux asm asm-generic)
  file(CREATE_LINK /usr/arm-linux-gnueabi/include/${dir} ${KERNEL_INC}/${dir} SYMBOLIC)
endforeach()

add_library(musl_static INTERFACE)
target_compile_options(musl_static INTERFACE
  -specs=${MUSL_SPECS}
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${CXX_INC}>"
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${CXX_INC}/arm-linux-gnueabi>"
  "SHELL:-idirafter ${KERNEL_INC}"
  "-D__GLIBC_PREREQ(a,b)=0"
  -fno-exceptions -fno-rtti -fno-threadsafe-statics)
target_link_options(musl_static INTERFACE -specs=${MUSL_SPECS} -static)

# The same bytes from every checkout: no folder names of this machine in the
# programs (__FILE__, debug information), whether the sources lie in the
# source tree or in the build (the generated pictures, the include links),
# and no build ID, a hash that would carry any difference along. The build's
# own map comes last so that it wins where the build lies inside the tree.
target_compile_options(musl_static INTERFACE
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
  -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
target_link_options(musl_static INTERFACE -Wl,--build-id=none)
