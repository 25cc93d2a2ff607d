# Build options shared by every target.
option(VZ_BUILD_TESTS "Build the tests, simulators and benchmarks" ON)
option(VZ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

option(VZ_WERROR "Treat compiler warnings as errors (CI)" OFF)
option(VZ_UNITY "Compile each target's sources in batches (unity build)" ON)
option(VZ_PCH "Share the parsing of the heavy headers through precompiled headers" ON)
set(VZ_UNITY_BATCH 8 CACHE STRING "Sources per unity batch: small enough that touching one file rebuilds fast")

# ccache keeps working with precompiled headers only when it may ignore their time stamps and the
# __DATE__/__TIME__ macros. With debug information it would also key every result on the build folder,
# so a second clone never hit the cache: the folder is left out (the line tables then name the folder
# that compiled first). The settings ride on the launcher so no user configuration is needed; the
# scripts set CCACHE_BASEDIR to the checkout.
find_program(VZ_CCACHE ccache)
if(VZ_CCACHE)
  set(vz_launcher ${CMAKE_COMMAND} -E env CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${VZ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${vz_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${vz_launcher})
endif()

# LLVM's linker links the test programs several times faster than the default one; the build
# falls back to the default where it is not installed.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VZ_HAVE_LLD)
if(VZ_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
# A target whose property VZ_UNOPTIMISED is set compiles without optimisation whatever the build
# type (the test programs: their code is mostly calls into the program, which keeps its own).
set(vz_unoptimised "$<BOOL:$<TARGET_PROPERTY:VZ_UNOPTIMISED>>")
add_compile_options("$<${vz_unoptimised}:-O0>")
# The distribution's hardening flags, as a packager builds with them: checked buffer and open() calls
# (an O_CREAT without a mode does not compile), stack canaries, no format string from data. The
# checks need an optimised build (an unoptimised one only warns that they are off), and the
# sanitizers do that work in theirs.
if(NOT VZ_SANITIZE)
  add_compile_options("$<$<AND:$<NOT:$<CONFIG:Debug>>,$<NOT:${vz_unoptimised}>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      -fstack-protector-strong -Wformat -Werror=format-security)
endif()
if(VZ_WERROR)
  add_compile_options(-Werror)
endif()

if(VZ_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VZ_UNITY_BATCH})
endif()

# Gives a target the precompiled form of one of the headers in cmake/pch/. Targets whose compile
# flags agree share one precompiled file: the first target of a group makes it, the others reuse it.
# Executables (PIE), libraries (PIC) and libraries with hidden symbols compile differently, so each
# kind is a group of its own; a shared library carries its own export macro and so keeps its own.
function(vz_precompile target header)
  if(NOT VZ_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  set(kind lib)
  if(type STREQUAL "EXECUTABLE")
    set(kind exe)
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(kind ${target})
  elseif(visibility STREQUAL "hidden")
    set(kind hidden)
  endif()
  set(group "${kind}_${header}")
  get_property(owner GLOBAL PROPERTY VZ_PCH_OWNER_${group})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    set_property(GLOBAL PROPERTY VZ_PCH_OWNER_${group} ${target})
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header}.h)
  endif()
endfunction()

if(VZ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Collects the sources of one folder (and its sub-folders unless told otherwise), so that adding a
# file needs no edit of a build file.
function(vz_glob_sources out dir)
  cmake_parse_arguments(G "FLAT" "" "EXCLUDE" ${ARGN})
  if(G_FLAT)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  endif()
  foreach(ex IN LISTS G_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "^${ex}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
