# What the Windows build takes instead of the build machine's packages: CLI11 and
# nlohmann-json are header-only, so their headers are reached through a folder of
# links of their own (never /usr/include whole, whose C library is not MinGW's).
# Every program and library links libgcc, libstdc++ and winpthread statically, so
# that no MinGW runtime DLL has to stand beside them.
set(GTest_FOUND FALSE)
set(brumo01_windows_include ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${brumo01_windows_include})
foreach(folder CLI nlohmann)
  if(NOT EXISTS ${brumo01_windows_include}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${brumo01_windows_include}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${brumo01_windows_include})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${brumo01_windows_include})

# Wide-character Windows calls; nothing of windows.h's min and max macros.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static -static-libgcc -static-libstdc++)

# The few POSIX calls made outside platform/'s interfaces (platform/windows/posix.h).
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/src/platform/windows/include)
# std::atomic's waits on the system's (platform/windows/atomic_wait.h says why).
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/src/platform/windows/atomic_wait.h>"
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/src/platform/windows/posix.h>")
link_libraries(synchronization)

# The type library's compiler and what it imports: the system's IDL files and the
# standard automation library (stdole2.tlb), both as Wine's development files hold them.
find_program(BRUMO01_WIDL_PROGRAM NAMES ${BRUMO01_WIDL} widl REQUIRED)
find_path(BRUMO01_IDL_INCLUDE oaidl.idl PATHS /usr/include/wine/wine/windows
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(BRUMO01_STDOLE_FOLDER stdole2.tlb PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
