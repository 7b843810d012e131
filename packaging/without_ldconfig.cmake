# Run by CPack after it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# makes the package again without the postinst and postrm that call ldconfig for
# the component library, which lives in a folder of its own off the linker's path.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    file(READ "${tree}/DEBIAN/${script}" text)
    # Only CPack's own: the line that calls ldconfig and nothing else of substance.
    if(NOT text MATCHES "ldconfig")
      message(FATAL_ERROR "${deb}: ${script} is not CPack's ldconfig call")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
