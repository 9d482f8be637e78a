# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# std::thread needs with GCC 12). The programs run under Wine when tests run here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BOBBIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BOBBIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BOBBIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BOBBIN_MINGW_TRIPLE}-windres)

# Only the target's own headers and libraries; programs of the build machine are found as
# usual. Header-only packages of the build machine are given to the tree one by one (see
# BOBBIN_HOST_HEADERS in CMakeLists.txt), never /usr/include as a whole.
set(CMAKE_FIND_ROOT_PATH /usr/${BOBBIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the thread library linked in, so that the programs need no
# DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run through Wine; its prefix is the tree's own (see the Makefile's test-windows).
find_program(BOBBIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(BOBBIN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${BOBBIN_WINE})
endif()
