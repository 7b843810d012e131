# What both MinGW-w64 toolchains share, for the prefix `mingw_prefix` (the
# POSIX-threads variant, whose libstdc++ has std::thread and std::mutex). Programs
# built for the build itself (the resource generator) run under Wine, whose loader
# `wine_loader` names.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(BRUMO01_WIDL ${mingw_prefix}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's Wine keeps its loaders out of the path.
find_program(BRUMO01_WINE NAMES ${wine_loader} PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRUMO01_WINE})
