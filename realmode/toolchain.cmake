# Real-mode DOS with the host's gcc: 32-bit code with operand-size prefixes
# (-m16), freestanding, linked to ELF and then copied out as a .COM image.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Where pc.h, the runtime and the linker scripts are: beside this file in the
# sources, or in the installed tree (share/modex/dos.cmake).
get_filename_component(DOS_TOOLCHAIN_DIR "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
if(EXISTS "${DOS_TOOLCHAIN_DIR}/../../include/dos/pc.h")
  get_filename_component(DOS_ROOT "${DOS_TOOLCHAIN_DIR}/../.." ABSOLUTE)
  set(DOS_SYSTEM_INCLUDE "${DOS_ROOT}/include/dos/system")
  set(DOS_LINK_DIR "${DOS_ROOT}/lib/dos")
  # The DOS package, not a host build's that may lie under the same prefix;
  # and each program linked is copied out as a .COM beside it.
  set(modex_DIR "${DOS_ROOT}/lib/dos/cmake/modex" CACHE PATH "The DOS build of the library")
  set(CMAKE_CXX_LINK_EXECUTABLE
      "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>"
      "${DOS_LINK_DIR}/elf2com.sh <TARGET>")
else()
  set(DOS_SYSTEM_INCLUDE "${DOS_TOOLCHAIN_DIR}/system")
  set(DOS_LINK_DIR "${DOS_TOOLCHAIN_DIR}/link")
endif()

# Hosted C++ (the runtime gives what the kit uses of the C library, and main
# is main), but no exceptions, RTTI or floating point registers; no position
# independence;
# every function and object in its own section for --gc-sections. Assembler
# warnings are errors: one of them is a constant address truncated to 16 bits.
set(DOS_FLAGS "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-pie -fno-pic -mgeneral-regs-only -fno-stack-protector \
-ffunction-sections -fdata-sections -mstringop-strategy=libcall -Wa,--fatal-warnings \
-isystem ${DOS_SYSTEM_INCLUDE}")
set(CMAKE_CXX_FLAGS_INIT "${DOS_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${DOS_FLAGS}")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments -L${DOS_LINK_DIR}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
