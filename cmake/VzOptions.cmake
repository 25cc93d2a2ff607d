# Build options shared by every target.
option(VZ_BUILD_TESTS "Build the tests, simulators and benchmarks" ON)
option(VZ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

find_program(VZ_CCACHE ccache)
if(VZ_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${VZ_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VZ_CCACHE})
endif()

add_compile_options(-Wall -Wextra)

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
