# Writes THIRD-PARTY-NOTICES for one artifact from list.cmake:
#   cmake -DARTIFACT=linux|system|windows|web -DOUT=FILE -P tools/notices/notices.cmake
# The file names each part of another project inside the artifact, what it is there for, and
# its licence's text. The same input gives the same bytes.
cmake_minimum_required(VERSION 3.21)
get_filename_component(top "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT ARTIFACT MATCHES "^(linux|system|windows|web)$" OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DARTIFACT=linux|system|windows|web -DOUT=FILE -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

set(rule "================================================================================")
set(notices "THIRD-PARTY NOTICES\n\nstatcalc is under the MIT licence (LICENSE). This ")
string(APPEND notices "copy of it also holds the parts of\nother projects below, each under ")
string(APPEND notices "its own licence.\n")
set(count 0)

function(statcalc_notice)
  cmake_parse_arguments(PARSE_ARGV 0 notice "" "NAME;ABOUT;TEXT" "ARTIFACTS")
  if(NOT ARTIFACT IN_LIST notice_ARTIFACTS)
    return()
  endif()
  if(NOT EXISTS "${top}/${notice_TEXT}")
    message(FATAL_ERROR "notices: no licence text ${notice_TEXT}")
  endif()
  file(READ "${top}/${notice_TEXT}" text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(APPEND notices "\n${rule}\n${notice_NAME}\n${rule}\n\n${notice_ABOUT}\n\n${text}\n")
  math(EXPR count "${count} + 1")
  set(notices "${notices}" PARENT_SCOPE)
  set(count ${count} PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/list.cmake")
if(count EQUAL 0)
  message(FATAL_ERROR "notices: nothing in the list for ${ARTIFACT}")
endif()
file(WRITE "${OUT}" "${notices}")
