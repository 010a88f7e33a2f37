# An interface target for the handheld's own programs: static musl instead of
# glibc, whose Debian build needs a newer kernel than the handheld runs.
set(MUSL_SPECS /usr/lib/arm-linux-musleabi/musl-gcc.specs)
set(CXX_INC /usr/arm-linux-gnueabi/include/c++/12)

add_library(musl_static INTERFACE)
target_compile_options(musl_static INTERFACE
  -specs=${MUSL_SPECS}
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${CXX_INC}>"
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${CXX_INC}/arm-linux-gnueabi>"
  "-D__GLIBC_PREREQ(a,b)=0"
  -fno-exceptions -fno-rtti -fno-threadsafe-statics)
target_link_options(musl_static INTERFACE -specs=${MUSL_SPECS} -static)
