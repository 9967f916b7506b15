# A build for WebAssembly with Debian's emscripten, run under Node:
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/wasm.cmake
# SIMD128 is on unless -DWEN_WASM_SIMD=OFF (a scalar build, to set against
# it). Node reads the host's files as they are (NODERAWFS), so the tests
# find their tables; GoogleTest is built from the sources Debian ships.
# emcc's JavaScript step needs acorn, which Debian keeps in /usr/share/nodejs.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(ENV{NODE_PATH} /usr/share/nodejs)
option(WEN_WASM_SIMD "Compile for WebAssembly SIMD128" ON)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WEN_WASM_SIMD)
# The library's errors are exceptions (a line length out of range): caught,
# which emscripten leaves out unless asked.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
if(WEN_WASM_SIMD)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msimd128")
  set(CMAKE_C_FLAGS_INIT "-msimd128")
endif()
# The glue of this emscripten, under a Node with fetch, would fetch the .wasm
# by its path: it is compiled at once instead, from the file.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0 -fexceptions")
find_program(WEN_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WEN_NODE})
set(WEN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
set(WEN_THREADS OFF CACHE BOOL "" FORCE)
