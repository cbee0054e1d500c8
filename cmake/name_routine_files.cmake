# Names on each line of the routine lists the file that holds the routine: on every BUILT line,
# and on an ENTERED_AT line whose routine is built, the source file of the list's folder that
# defines it (replacing the name the line had). PENDING and HOST lines name no file: the build
# writes those routines' bodies. Run it after moving routines between files or renaming a file:
#   cmake -P cmake/name_routine_files.cmake                       (every list of source/generated)
#   cmake -DROUTINE_LISTS=<a;b;...> -P cmake/name_routine_files.cmake
# A built routine that no file of its folder defines, or that two files define, stops the script
# before it writes anything.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/routine_lists.cmake")

if(NOT DEFINED ROUTINE_LISTS)
  file(GLOB ROUTINE_LISTS "${CMAKE_CURRENT_LIST_DIR}/../source/generated/*/routines.list")
endif()

# A line: a routine statement, perhaps a file name, perhaps a comment after white space.
set(line_pattern "^([A-Z_]+\\(([0-9A-F]+)[^)]*\\))( +${routine_file_pattern})?([ \t]*//.*)?$")

set(rewritten_lists "")
foreach(list_file IN LISTS ROUTINE_LISTS)
  get_filename_component(folder "${list_file}" DIRECTORY)
  file(GLOB sources "${folder}/*.cpp")
  set(defined_here "")
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    routine_definitions("${source}" addresses)
    foreach(address IN LISTS addresses)
      if(DEFINED file_of_${address})
        message(FATAL_ERROR "func_${address} is defined in both ${file_of_${address}} and ${name} of ${folder}")
      endif()
      set(file_of_${address} "${name}")
      list(APPEND defined_here "${address}")
    endforeach()
  endforeach()

  file(STRINGS "${list_file}" lines ENCODING UTF-8)
  set(text "")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line MATCHES "${line_pattern}")
      set(statement "${CMAKE_MATCH_1}")
      set(address "${CMAKE_MATCH_2}")
      set(comment "${CMAKE_MATCH_4}")
      if(statement MATCHES "^(BUILT|ENTERED_AT)\\(" AND DEFINED file_of_${address})
        set(line "${statement} ${file_of_${address}}${comment}")
      elseif(statement MATCHES "^BUILT\\(")
        message(FATAL_ERROR "${list_file}:${line_number}: no file of ${folder} defines func_${address}")
      else()
        set(line "${statement}${comment}")
      endif()
    endif()
    string(APPEND text "${line}\n")
  endforeach()
  file(READ "${list_file}" before)
  if(NOT text STREQUAL before)
    list(APPEND rewritten_lists "${list_file}")
    set("new_text_of_${list_file}" "${text}")
  endif()
  foreach(address IN LISTS defined_here)
    unset(file_of_${address})
  endforeach()
endforeach()

foreach(list_file IN LISTS rewritten_lists)
  file(WRITE "${list_file}" "${new_text_of_${list_file}}")
  message(STATUS "named the routines' files in ${list_file}")
endforeach()
