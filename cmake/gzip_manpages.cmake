# Run by CPack before it builds a package: compresses every manual page of
# the staging folder (the Japanese ones too) and the changelog with gzip -9n
# (no name or time in the header, so the package is the same for the same
# files).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.[1-9]")
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(page IN LISTS pages changelogs)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip_manpages: cannot compress ${page}")
  endif()
endforeach()
