# Cross build for the handheld: ARM926EJ-S, soft float, ARM EABI, static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(CMAKE_C_FLAGS_INIT "-mcpu=arm926ej-s -marm -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm926ej-s -marm -mfloat-abi=soft")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test binaries (glibc, static) run under user-mode qemu as an ARM926.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-cpu;arm926)

# The handheld programs themselves link musl statically (see cmake/musl.cmake).
set(KORVALEN_HANDHELD ON)
