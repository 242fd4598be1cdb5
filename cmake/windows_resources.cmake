# Windows resources of a program: its version resource, and the resource lines given after
# the description (an icon, a manifest). Elsewhere it does nothing.
set(VELMIRAK_COPYRIGHT_YEAR 2026)
function(velmirak_windows_resources target description)
  if(NOT WIN32 OR MSVC)
    return()
  endif()
  set(RC_NAME ${target})
  set(RC_DESCRIPTION "${description}")
  list(JOIN ARGN "\n" RC_EXTRA)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()
