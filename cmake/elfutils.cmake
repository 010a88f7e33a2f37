# elfutils (libdw and libelf), with which the board's symbolizer reads a
# program's symbols and DWARF lines: Debian's libdw-dev and libelf-dev, in
# scripts/setup.sh's all profile. A machine set up only for the simulator
# has neither, and KORVALEN_ELFUTILS_FOUND is false there. (Included by each
# directory that asks: the finds are cached, the answer is set in its scope.)
find_path(KORVALEN_LIBDW_INCLUDE elfutils/libdw.h)
find_path(KORVALEN_LIBELF_INCLUDE gelf.h)
find_library(KORVALEN_LIBDW dw)
find_library(KORVALEN_LIBELF elf)
if(KORVALEN_LIBDW_INCLUDE AND KORVALEN_LIBELF_INCLUDE AND KORVALEN_LIBDW AND KORVALEN_LIBELF)
  set(KORVALEN_ELFUTILS_FOUND TRUE)
else()
  set(KORVALEN_ELFUTILS_FOUND FALSE)
endif()
