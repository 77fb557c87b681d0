# Run by cpack in the staged tree: Debian keeps manual pages and changelogs
# compressed with gzip -9, without a time stamp (-n) so a package is the same
# whenever it is built.
file(GLOB_RECURSE zemlar_uncompressed
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/zemlar/changelog")
foreach(file IN LISTS zemlar_uncompressed)
    execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE compressed)
    if(NOT compressed EQUAL 0)
        message(FATAL_ERROR "cannot compress ${file}")
    endif()
endforeach()
