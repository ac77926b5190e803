# cmake --build BUILD --target uninstall: the way back from `cmake --install BUILD`. Removes
# every file that install_manifest.txt (written by the last install from BUILD) lists, then
# the project's own folders left empty (share/doc/statcalc and the one below it); folders
# such as bin/ and share/man/man1/, which other programs share, stay.
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P cmake/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No ${MANIFEST}: nothing was installed from this build folder "
                      "(or its list was removed)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
set(removed 0)
foreach(path IN LISTS installed)
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    message(STATUS "Removed ${path}")
    math(EXPR removed "${removed} + 1")
  else()
    message(STATUS "Already gone: ${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
# The project's folders, deepest first: those with a statcalc folder on their path.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  while(folder MATCHES "/statcalc(/|$)" AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    file(REMOVE_RECURSE "${folder}")
    message(STATUS "Removed ${folder}/")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
message(STATUS "Uninstalled ${removed} file(s) listed in ${MANIFEST}")
