# Installing the library for people who write their own Mode X programs:
# modex.h and pc.h in include/modex/, the static libraries, a CMake package
# (find_package(modex CONFIG) -> modex::modex) and a pkg-config file. Both
# give include/modex/ and include/ to the compiler, so that a program may say
# #include "modex.h" or #include <modex/modex.h>.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MODEX_VERSION 1.0)
set(MODEX_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/modex)
install(FILES ${CMAKE_SOURCE_DIR}/modex/modex.h ${CMAKE_SOURCE_DIR}/pc/include/pc.h
        DESTINATION ${MODEX_INCLUDEDIR})
install(TARGETS modex pc EXPORT modexTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${MODEX_INCLUDEDIR} ${CMAKE_INSTALL_INCLUDEDIR})

# The CMake package: the exported targets, and the packages behind them.
set(MODEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/modex)
install(EXPORT modexTargets NAMESPACE modex:: DESTINATION ${MODEX_CMAKE_DIR})
set(MODEX_FIND_PNG OFF)
if(PC_PNG)
  set(MODEX_FIND_PNG ON)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/modexConfig.cmake.in
               ${CMAKE_BINARY_DIR}/modexConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/modexConfigVersion.cmake
                                 VERSION ${MODEX_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/modexConfig.cmake ${CMAKE_BINARY_DIR}/modexConfigVersion.cmake
        DESTINATION ${MODEX_CMAKE_DIR})

# The pkg-config file finds its prefix from where it lies (unless the
# folders were given as absolute paths), so the installed tree may move.
set(MODEX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH MODEX_PC_UP /prefix/${MODEX_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" MODEX_PC_UP "${MODEX_PC_UP}")
set(MODEX_PC_PREFIX "\${pcfiledir}/${MODEX_PC_UP}")
foreach(kind INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(MODEX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(MODEX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(MODEX_PC_REQUIRES "")
if(PC_PNG)
  list(APPEND MODEX_PC_REQUIRES libpng)
endif()
list(JOIN MODEX_PC_REQUIRES " " MODEX_PC_REQUIRES)
configure_file(${CMAKE_CURRENT_LIST_DIR}/modex.pc.in ${CMAKE_BINARY_DIR}/modex.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/modex.pc DESTINATION ${MODEX_PC_DIR})

# The guide and its examples with their scripts and pictures, and the
# CMakeLists.txt that builds them against this package, in
# share/doc/modex/. The guide's links lead from docs/ to examples/ in the
# source tree; installed, the examples lie beside it.
set(MODEX_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/modex)
file(GLOB MODEX_EXAMPLE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.cpp
     ${CMAKE_SOURCE_DIR}/examples/*.h ${CMAKE_SOURCE_DIR}/examples/*.script)
install(FILES ${MODEX_EXAMPLE_FILES} ${CMAKE_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${MODEX_DOCDIR}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/expected DESTINATION ${MODEX_DOCDIR}/examples)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/modex-guide.md)
file(READ ${CMAKE_SOURCE_DIR}/docs/modex-guide.md MODEX_GUIDE)
string(REPLACE "](../examples/" "](examples/" MODEX_GUIDE "${MODEX_GUIDE}")
file(WRITE ${CMAKE_BINARY_DIR}/modex-guide-installed.md "${MODEX_GUIDE}")
install(FILES ${CMAKE_BINARY_DIR}/modex-guide-installed.md DESTINATION ${MODEX_DOCDIR}
        RENAME modex-guide.md)
