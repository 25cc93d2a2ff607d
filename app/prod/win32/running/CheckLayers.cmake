# Fails when a file of a program folder includes a header of a folder above it in the layer order.
# Run as: cmake -DROOT=<the program's folder> -DLAYERS=<lowest>,...,<highest> -P CheckLayers.cmake
# An include is taken by its path from the source root (app/prod/win32/running/<folder>/...) or by a
# path relative to the including file (../<folder>/...), the two ways the compiler would find it.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" layers "${LAYERS}")
string(REPLACE "," ", " order "${LAYERS}")
set(faults 0)
set(index 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "include[ \t]*[\"<]((app/prod/win32/running/|\\.\\./)([A-Za-z0-9_]+)/[^\">]*)[\">]")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      set(upper ${CMAKE_MATCH_3})
      list(FIND layers ${upper} target)
      if(target LESS_EQUAL index)
        continue()
      endif()
      message(SEND_ERROR "app/prod/win32/running/${file} includes \"${header}\": "
                         "${upper}/ lies above ${layer}/ in the layers (${order}, lowest first)")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) run back up the program's layers")
endif()
