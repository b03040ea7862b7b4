# 32-bit Windows build with Debian's MinGW-w64 cross compiler. The posix
# thread variant is used because GoogleTest needs std::mutex; everything links
# statically, so neither the DLL nor the test programs need winpthread's DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TINTORA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TINTORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TINTORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TINTORA_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TINTORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links the C++ runtime statically, so the DLL and the test
# programs need nothing beyond the system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine when it is installed.
find_program(TINTORA_WINE NAMES wine)
if(TINTORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TINTORA_WINE})
endif()
