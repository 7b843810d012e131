# Cross-compiling for 32-bit Windows with Debian's MinGW-w64; its programs run
# under wine32's loader.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_prefix i686-w64-mingw32)
set(wine_loader wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
