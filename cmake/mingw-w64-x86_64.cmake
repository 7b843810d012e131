# Cross-compiling for 64-bit Windows with Debian's MinGW-w64; its programs run
# under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_prefix x86_64-w64-mingw32)
set(wine_loader wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
