# pc.h's rule, checked on the build itself: the kit's code (tools/, modex/,
# huedesk/) is compiled with no folder of pc/ on its include path other than
# the include/ folder of a public header (pc.h, pc_host.h).
#   cmake -DPATHS=<file> -DPC=<source>/pc -P include_layering.cmake
# <file> holds one line per target: "name: dir,dir,...".
cmake_minimum_required(VERSION 3.20)
file(STRINGS "${PATHS}" lines)
if(NOT lines)
  message(FATAL_ERROR "no include paths in ${PATHS}")
endif()
set(allowed "${PC}/include" "${PC}/hostlib/include")
set(wrong "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([^:]+): (.*)$" matched "${line}")
  set(target "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" dirs "${CMAKE_MATCH_2}")
  foreach(dir IN LISTS dirs)
    if((dir STREQUAL PC OR dir MATCHES "^${PC}/") AND NOT dir IN_LIST allowed)
      string(APPEND wrong "\n  ${target}: ${dir}")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "the kit's code sees inside pc/:${wrong}")
endif()
list(LENGTH lines count)
message(STATUS "${count} targets see only public headers of pc/")
