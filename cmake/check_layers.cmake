# Checks the includes of src/ against the layers (run by ctest as check_layers):
#   cmake -D SOURCE_DIR=<repository> -D LAYERS=<build>/layers.cmake -P cmake/check_layers.cmake
# LAYERS holds USES_<layer> for every layer, and USES_main for the files directly in src/ (the
# wiring beside main.cpp), as src/CMakeLists.txt declares them. A file may include its own
# layer and the layers its layer uses, directly or through others; no include goes up a folder
# ("../"); the headers of Linux itself (termios, signals, dlopen, the raw file calls) are
# included in host/ and the wiring only; and no layer uses itself through others.
cmake_minimum_required(VERSION 3.25)

include("${LAYERS}")
set(layers "")
get_cmake_property(variables VARIABLES)
foreach(variable IN LISTS variables)
  if(variable MATCHES "^USES_(.+)$")
    list(APPEND layers "${CMAKE_MATCH_1}")
  endif()
endforeach()

# Every layer a layer uses, directly or through others.
foreach(layer IN LISTS layers)
  set(reach ${USES_${layer}})
  set(todo ${reach})
  while(todo)
    list(POP_FRONT todo used)
    foreach(next IN LISTS USES_${used})
      if(NOT next IN_LIST reach)
        list(APPEND reach ${next})
        list(APPEND todo ${next})
      endif()
    endforeach()
  endwhile()
  set(REACH_${layer} ${reach})
endforeach()

set(problems "")
foreach(layer IN LISTS layers)
  if(layer IN_LIST REACH_${layer})
    string(APPEND problems "  the layer ${layer} uses itself through others\n")
  endif()
endforeach()

# The headers of the host's own interface, beside the C and C++ standard ones.
set(host_header "^((sys|linux|asm|arpa|net|netinet)/.*|(unistd|fcntl|termios|signal|csignal|dlfcn|poll|pthread|dirent|sched|spawn|pwd|grp|semaphore|syslog|ucontext|wait|pty|utmp|langinfo)(\\.h)?)$")

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*.h"
     "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.in")
foreach(file IN LISTS files)
  if(file MATCHES "^([^/]+)/")
    set(layer "${CMAKE_MATCH_1}")
  else()
    set(layer main)
  endif()
  if(NOT layer IN_LIST layers)
    string(APPEND problems "  src/${file}: the folder ${layer} is no layer of src/CMakeLists.txt\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${file}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(target "${CMAKE_MATCH_1}")
      if(target MATCHES "^\\.\\./|/\\.\\./")
        string(APPEND problems "  src/${file}: \"${target}\" goes up a folder\n")
      elseif(target MATCHES "^([^/]+)/")
        set(used "${CMAKE_MATCH_1}")
        if(NOT used STREQUAL layer AND NOT used IN_LIST REACH_${layer})
          string(APPEND problems
                 "  src/${file}: \"${target}\": ${layer} may use ${REACH_${layer}} only\n")
        endif()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]*)>")
      set(target "${CMAKE_MATCH_1}")
      if(target MATCHES "${host_header}" AND NOT layer STREQUAL "host"
         AND NOT layer STREQUAL "main")
        string(APPEND problems
               "  src/${file}: <${target}> is the host's: only host/ and the wiring use it\n")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "The includes of src/ break its layers:\n${problems}")
endif()
list(LENGTH files count)
message(STATUS "${count} files of src/ keep to their layers")
