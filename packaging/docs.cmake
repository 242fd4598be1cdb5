# cmake -DHELP2MAN=... -DFACETDUMP=... [-DVELMIRAK=...] -DSOURCE=... -DOUT=... -P docs.cmake
# The man pages from the programs' --help and --version (help2man, its date from
# SOURCE_DATE_EPOCH when set), gzip-compressed without a name or time, and the bash
# completion with facetdump's options as its --help lists them.
function(man program name description)
  execute_process(COMMAND ${HELP2MAN} --no-info --section 1 --name "${description}"
                          --include ${SOURCE}/man/${name}.h2m --output ${OUT}/${name}.1 ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "help2man could not make ${name}.1 from ${program}")
  endif()
  execute_process(COMMAND gzip -9nf ${OUT}/${name}.1 RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${name}.1 failed")
  endif()
endfunction()

man(${FACETDUMP} facetdump "dump UOKR facet map data and list its 2D / UOKR tile ID pairs")
if(VELMIRAK)
  man(${VELMIRAK} velmirak "show UOKR facet map data and its 2D / UOKR tile ID pairs in a window")
endif()

execute_process(COMMAND ${FACETDUMP} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${FACETDUMP} --help failed")
endif()
string(REGEX MATCHALL "(^|[ ,\n])--[a-z][a-z-]*" options "${help}")
list(TRANSFORM options REPLACE "^[ ,\n]" "")
list(REMOVE_DUPLICATES options)
list(SORT options)
list(JOIN options " " FACETDUMP_OPTIONS)
configure_file(${SOURCE}/linux/facetdump.bash-completion ${OUT}/facetdump.completion @ONLY)
