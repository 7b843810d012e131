# Installs the build into PREFIX and runs the installed varzel on the installed
# sample, as a person would after installing: its records must be the expected ones.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(examples ${PREFIX}/share/doc/brumo01/examples)
# A registry of its own, so that no registered library is used instead.
set(ENV{BRUMO01_REGISTRY} ${PREFIX}/no-registry)
execute_process(COMMAND ${PREFIX}/bin/varzel import ${examples}/relatorio_empresas.txt
                OUTPUT_FILE ${PREFIX}/records.txt ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "the installed varzel failed (${status}): ${err}")
endif()
file(SHA256 ${PREFIX}/records.txt got)
file(SHA256 ${examples}/relatorio_empresas.expected want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "the installed varzel's records differ from the expected ones")
endif()
if(EXISTS ${PREFIX}/bin/brumo01.so OR NOT EXISTS ${PREFIX}/lib/brumo01/brumo01.so)
  message(FATAL_ERROR "the component library is not in lib/brumo01/ alone")
endif()
file(REMOVE_RECURSE ${PREFIX})
