# Cross build for 32-bit Windows (the program as specified, for 32-bit
# Windows 7 and later and for 64-bit Windows too).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TORVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
