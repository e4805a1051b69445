# Read by cpack for every package (CPACK_PROJECT_CONFIG_FILE). In a cross build dpkg-shlibdeps
# cannot look up the target machine's libraries, so the .deb's dependencies are found here:
# for every library the program needs (readelf's list of the symbol versions it needs, by
# library), its package, with the version that first had the newest of those symbol versions,
# read from this machine's symbols files of the same packages (the libraries of the same
# Debian release). A library or a version not found there leaves the package unversioned.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_DUSKAVE_CROSS_PROGRAM)
  return()
endif()

set(packages "")
execute_process(COMMAND ${CPACK_DUSKAVE_READELF} -V --wide ${CPACK_DUSKAVE_CROSS_PROGRAM}
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${listing}")
set(package "")
foreach(line IN LISTS lines)
  if(line MATCHES "File: ([^ ]+)")
    set(library "${CMAKE_MATCH_1}")
    if(library MATCHES "^(lib(c|m)\\.so\\.6|ld-linux.*\\.so\\.[0-9])$")
      set(package libc6)
    elseif(library STREQUAL "libgcc_s.so.1")
      set(package libgcc-s1)
    elseif(library STREQUAL "libstdc++.so.6")
      set(package libstdc++6)
    else()
      message(FATAL_ERROR "the program needs ${library}, whose package is not known here")
    endif()
    list(FIND packages ${package} known)  # cpack reads this with no policies set: no IN_LIST
    if(known EQUAL -1)
      list(APPEND packages ${package})
      set("newest_${package}" "")
      file(GLOB symbols "/var/lib/dpkg/info/${package}.symbols"
           "/var/lib/dpkg/info/${package}:*.symbols")
      set("symbols_${package}" "")
      if(symbols)
        list(GET symbols 0 first)
        file(READ "${first}" "symbols_${package}")
      endif()
    endif()
  elseif(package AND line MATCHES "Name: ([A-Za-z_]+_[0-9.]+)")
    set(node "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\n ${node}@${node} ([0-9.]+)" found "${symbols_${package}}")
    if(found AND (newest_${package} STREQUAL "" OR CMAKE_MATCH_1 VERSION_GREATER
                                                      newest_${package}))
      set("newest_${package}" "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()

set(depends "")
list(SORT packages)
foreach(package IN LISTS packages)
  if(newest_${package} STREQUAL "")
    list(APPEND depends "${package}")
  else()
    list(APPEND depends "${package} (>= ${newest_${package}})")
  endif()
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
