# Cross-building kelvo for 32-bit Windows with Debian's MinGW-w64 (the POSIX
# threads flavour, for std::thread); the tests run under Wine (wine32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KELVO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
