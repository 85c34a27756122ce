# find_package(modex CONFIG) with share/modex/dos.cmake as the toolchain:
# modex::modex is the Mode X library for real-mode DOS with pc.h on DOS, the
# runtime, and the start-up and linker script of a .COM in one 64 KiB
# segment (code, data, heap and stack together).
get_filename_component(_modex_dos_lib "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
get_filename_component(_modex_dos_root "${_modex_dos_lib}/../.." ABSOLUTE)
if(NOT TARGET modex::modex)
  add_library(modex::modex INTERFACE IMPORTED)
  set_target_properties(modex::modex PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_modex_dos_root}/include/dos"
    INTERFACE_COMPILE_FEATURES cxx_std_17
    INTERFACE_LINK_LIBRARIES
      "${_modex_dos_lib}/start_small.o;${_modex_dos_lib}/libmodex.a;${_modex_dos_lib}/libdosrt.a"
    INTERFACE_LINK_OPTIONS "-Wl,-L,${_modex_dos_lib};-Wl,-T,small.ld")
endif()
set(modex_FOUND TRUE)
unset(_modex_dos_lib)
unset(_modex_dos_root)
