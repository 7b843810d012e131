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

# The unit tests that need no POSIX stand-in, built from Debian's GoogleTest
# sources and run under Wine by tests/windows/run; the others stay targets never
# built, so that what an area's CMakeLists says of them holds.
set(BRUMO01_WINDOWS_TESTS codepage_windows_test host_test import_test page_test scan_test)
add_custom_target(windows_unit_tests)
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
# Their cases of file size limits and of other users are POSIX's alone.
set(BRUMO01_POSIX_TEST_SOURCES report_loader_test.cpp save_flow_test.cpp settings_store_test.cpp)
function(brumo01_add_windows_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(sources ${ARG_UNPARSED_ARGUMENTS})
  if(name IN_LIST BRUMO01_WINDOWS_TESTS)
    list(REMOVE_ITEM sources ${BRUMO01_POSIX_TEST_SOURCES})
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${sources})
  if(TARGET gtest_main AND name IN_LIST BRUMO01_WINDOWS_TESTS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} gmock gtest_main)
    add_dependencies(windows_unit_tests ${name})
  endif()
endfunction()
