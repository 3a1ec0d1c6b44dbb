# Cross build for 64-bit Windows: the same sources as the 32-bit build, for
# 64-bit Windows 7 to 11 and for machines that run no 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
