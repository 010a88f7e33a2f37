/* Read by every link of a program for the handheld (korvalen-handheld.cmake,
   the handheld library's CMake target and pkg-config file): glibc's start
   files define _IO_stdin_used, musl's do not, so a link that took glibc's
   stops here instead of making a program that the handheld's kernel cannot
   run. */
ASSERT(!DEFINED(_IO_stdin_used), "korvalen: this program links glibc; the handheld runs static musl programs only. Link with the flags of the compile: the toolchain korvalen-handheld.cmake's, added to rather than replaced, or pkg-config --cflags --libs korvalen-device-handheld")
