# Cross build for a Debian cross toolchain, run under qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake -DWEN_CROSS=aarch64-linux-gnu
# (or s390x-linux-gnu). Everything is linked statically, so qemu needs no
# libraries of the target; GoogleTest is built from the sources Debian ships.
if(NOT WEN_CROSS)
  message(FATAL_ERROR "cross.cmake: set WEN_CROSS to a Debian cross triple, e.g. aarch64-linux-gnu")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WEN_CROSS)
string(REGEX MATCH "^[^-]+" wen_cross_cpu "${WEN_CROSS}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${wen_cross_cpu})
set(CMAKE_C_COMPILER ${WEN_CROSS}-gcc)
set(CMAKE_CXX_COMPILER ${WEN_CROSS}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${wen_cross_cpu})
set(CMAKE_FIND_ROOT_PATH /usr/${WEN_CROSS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(WEN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
