# WebAssembly with Debian's emscripten (package emscripten), run under node.
# Exceptions are on (the engine turns a failed allocation into status 2),
# threads are WebAssembly threads (main runs on one of them, so that the
# page's or node's own thread stays free to start the workers a program
# asks for and may wait on), memory grows as pictures need,
# and NODERAWFS gives programs the host's file system. node's fetch is off:
# the loader of emscripten 3.1 would fetch the .wasm by its path with it.
# TINTORA_WASM_SIMD builds with the 128-bit vector instructions.
set(CMAKE_CROSSCOMPILING_EMULATOR node --no-experimental-fetch)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(TINTORA_WASM_FLAGS "-fexceptions -pthread")
if(TINTORA_WASM_SIMD)
  string(APPEND TINTORA_WASM_FLAGS " -msimd128")
endif()
set(CMAKE_C_FLAGS_INIT "${TINTORA_WASM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TINTORA_WASM_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${TINTORA_WASM_FLAGS} -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=4 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sNODERAWFS=1 -sEXIT_RUNTIME=1")
