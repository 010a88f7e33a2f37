# korvalen_file_prefix_map: no folder names of this machine in what the
# build makes (__FILE__, debug information), whether the sources lie in the
# source tree or in the build (the generated pictures and headers, the
# include links), so that the same sources give the same bytes from every
# checkout and an installed archive does not name the folder it was built
# in. The build's own map comes last so that it wins where the build lies
# inside the tree. The handheld programs take it through korvalen_musl, the
# installed archives of both builds directly.
add_library(korvalen_file_prefix_map INTERFACE)
target_compile_options(korvalen_file_prefix_map INTERFACE
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/)
