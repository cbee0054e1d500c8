# The batches of korvel_batch_sources (cmake/KorvelBatches.cmake), made in two checkouts of one
# small project at different depths: the batch texts are the same in both (so a clone in another
# folder finds their objects in the compiler cache), each batch includes the files it names in
# list order, and the files that must compile alone stay out of the batches. The batching is
# called from the top folder for sources of a subfolder whose own CMakeLists.txt marks them, as
# the sanitizer builds batch their libraries.
#
#   cmake -DMODULE=<KorvelBatches.cmake> -DGENERATOR=<generator> -DWORK=<folder> -P batch_sources_test.cmake
# The projects are configured with the project's own build's generator: a machine with only what
# the project installs has no make for CMake's default one.
file(REMOVE_RECURSE "${WORK}")
set(project_text [=[
cmake_minimum_required(VERSION 3.25)
project(batches NONE)
include("@MODULE@")
add_subdirectory(library)
file(WRITE "${PROJECT_BINARY_DIR}/made.cpp" "")
korvel_batch_sources(sources NAME library KIND source SIZE 2 SOURCE_DIR "${PROJECT_SOURCE_DIR}/library"
                     BINARY_DIR "${PROJECT_BINARY_DIR}/library"
                     SOURCES a.cpp b.cpp alone.cpp c.cpp own_options.cpp table.c d.cpp reader_fuzz.cpp
                             "${PROJECT_BINARY_DIR}/made.cpp" e.cpp own_definitions.cpp)
file(WRITE "${PROJECT_BINARY_DIR}/sources.txt" "${sources}")
]=])
string(CONFIGURE "${project_text}" project_text @ONLY)
set(library_text [=[
set_source_files_properties(alone.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
set_source_files_properties(own_options.cpp PROPERTIES COMPILE_OPTIONS -w)
set_source_files_properties(own_definitions.cpp PROPERTIES COMPILE_DEFINITIONS ONE=1)
]=])

set(failures "")
set(checkouts "${WORK}/one" "${WORK}/two/levels/deeper")
foreach(checkout IN LISTS checkouts)
  file(WRITE "${checkout}/CMakeLists.txt" "${project_text}")
  file(WRITE "${checkout}/library/CMakeLists.txt" "${library_text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${checkout}" -B "${checkout}/build" -G "${GENERATOR}"
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Configuring ${checkout} failed:\n${output}")
  endif()

  file(READ "${checkout}/build/sources.txt" sources)
  set(batches "${checkout}/build/library/library_batches")
  set(expected library/alone.cpp library/own_options.cpp library/table.c library/reader_fuzz.cpp build/made.cpp
               library/own_definitions.cpp)
  list(TRANSFORM expected PREPEND "${checkout}/")
  list(APPEND expected "${batches}/batch_0.cpp" "${batches}/batch_1.cpp" "${batches}/batch_2.cpp")
  # The sources that compile alone are given as they were passed: resolve them to compare.
  set(resolved "")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${checkout}/library")
    list(APPEND resolved "${path}")
  endforeach()
  if(NOT resolved STREQUAL expected)
    string(APPEND failures "  ${checkout}: sources\n    ${resolved}\n  expected\n    ${expected}\n")
  endif()

  # Each batch's includes, resolved from the batch's folder, are the next files of the list.
  set(groups "")
  foreach(number 0 1 2)
    file(STRINGS "${batches}/batch_${number}.cpp" lines REGEX "^#include ")
    set(batch_files "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" relative "${line}")
      if(IS_ABSOLUTE "${relative}")
        string(APPEND failures "  ${checkout}: batch ${number} includes the absolute path ${relative}\n")
      endif()
      get_filename_component(path "${relative}" ABSOLUTE BASE_DIR "${batches}")
      file(RELATIVE_PATH name "${checkout}/library" "${path}")
      list(APPEND batch_files "${name}")
    endforeach()
    string(JOIN " " group ${batch_files})
    list(APPEND groups "${group}")
  endforeach()
  string(JOIN " | " included ${groups})
  if(NOT included STREQUAL "a.cpp b.cpp | c.cpp d.cpp | e.cpp")
    string(APPEND failures "  ${checkout}: batches include ${included}, expected a.cpp b.cpp | c.cpp d.cpp | e.cpp\n")
  endif()
endforeach()

foreach(number 0 1 2)
  file(READ "${WORK}/one/build/library/library_batches/batch_${number}.cpp" first)
  file(READ "${WORK}/two/levels/deeper/build/library/library_batches/batch_${number}.cpp" second)
  if(NOT first STREQUAL second)
    string(APPEND failures "  batch ${number} differs between the checkouts:\n${first}\n---\n${second}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The batches made differ from the expected ones:\n${failures}")
endif()
