# Turns the UI string tables (one UTF-8 file per language: id, a tab, the text) into one C++ source.
# Run as: cmake -DOUTPUT=<file.cpp> -DTABLES=<language>=<file>[,<language>=<file>...] -P GenerateUiStrings.cmake
# A text's "\n" stands for a line feed and "\\" for a backslash, as in C++; a double quote is escaped here.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" tables "${TABLES}")
set(arrays "")
set(index "")
foreach(table IN LISTS tables)
  string(REGEX MATCH "^([0-9]+)=(.*)$" _ "${table}")
  set(language "${CMAKE_MATCH_1}")
  set(file "${CMAKE_MATCH_2}")
  file(READ "${file}" content ENCODING UTF-8)
  # CMake lists split at ';' and group at brackets: keep those out of the way of the line split.
  string(REPLACE ";" "@VZ_SEMI@" content "${content}")
  string(REPLACE "[" "@VZ_OPEN@" content "${content}")
  string(REPLACE "]" "@VZ_CLOSE@" content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(rows "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)\t(.*)$")
      message(FATAL_ERROR "${file}: not an id, a tab and a text: ${line}")
    endif()
    set(id "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(APPEND rows "    {${id}, u\"${text}\"},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  string(APPEND arrays "const UiStringEntry kStrings${language}[] = {\n${rows}};\n\n")
  string(APPEND index "    {${language}, kStrings${language}, ${count}},\n")
endforeach()

set(source "// Generated from the tables in app/prod/win32/running/shell/res/; edit those, not this file.
#include \"app/prod/win32/running/shell/UiStrings.h\"

namespace {

${arrays}}  // namespace

const UiStringTable kUiStringTables[] = {
${index}};
const std::size_t kUiStringTableCount = sizeof kUiStringTables / sizeof kUiStringTables[0];
")
string(REPLACE "@VZ_SEMI@" ";" source "${source}")
string(REPLACE "@VZ_OPEN@" "[" source "${source}")
string(REPLACE "@VZ_CLOSE@" "]" source "${source}")

# Rewritten only when it changes, so that a touched table does not rebuild what did not change.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
