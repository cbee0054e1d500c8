# Checks that dependencies run one way between layers of folders (cmake/KorvelLayers.cmake):
# each library in a layer links only libraries of its own layer and the layers below it, and
# each file in a layer includes only headers of those layers. A header is found as the compiler
# finds it: beside the including file, then in the include folders of the layer's libraries; one
# that lies in the project (its source tree or build tree) outside those layers is above. Headers
# of other projects and libraries that are no target of the project are not the layers' concern.
# Run as: cmake -DGRAPH=<graph file the build wrote> -P check_layers.cmake
# Every arrow that runs up is printed, and the script fails.
cmake_minimum_required(VERSION 3.25)

include("${GRAPH}")

# `path` (absolute) relative to the first of `roots` it lies in; "" when it lies in none.
function(relative_to path roots out_var)
  cmake_path(NORMAL_PATH path)
  foreach(root IN LISTS roots)
    cmake_path(IS_PREFIX root "${path}" NORMALIZE inside)
    if(inside)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${root}" OUTPUT_VARIABLE relative)
      set(${out_var} "${relative}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_var} "" PARENT_SCOPE)
endfunction()

# The layer (its index among the layers) that `path` (absolute) lies in: -1 for a path in the
# project (its build tree or source tree) outside every layer, "" for a path outside the project.
function(layer_of path out_var)
  relative_to("${path}" "${binary_dir};${source_dir}" relative)
  if(relative STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  set(index 0)
  foreach(layer IN LISTS layers)
    if(relative STREQUAL layer OR relative MATCHES "^${layer}/")
      set(${out_var} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out_var} -1 PARENT_SCOPE)
endfunction()

# The header `name` that a file in `directory` includes, found beside it or in `include_dirs`;
# "" when it is none of those (a header of the system or of another project).
function(find_header name directory include_dirs out_var)
  foreach(candidate IN ITEMS "${directory}" ${include_dirs})
    if(IS_ABSOLUTE "${candidate}" AND EXISTS "${candidate}/${name}" AND NOT IS_DIRECTORY "${candidate}/${name}")
      set(${out_var} "${candidate}/${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_var} "" PARENT_SCOPE)
endfunction()

# `path` as the report shows it: relative to the source tree, else to the build tree.
function(describe path out_var)
  relative_to("${path}" "${source_dir};${binary_dir}" shown)
  if(shown STREQUAL "")
    set(shown "${path}")
  endif()
  set(${out_var} "${shown}" PARENT_SCOPE)
endfunction()

set(faults "")
set(layer_index 0)
foreach(layer IN LISTS layers)
  set(include_dirs "")
  foreach(library IN LISTS libraries)
    layer_of("${source_dir}/${folder_of_${library}}" library_layer)
    if(NOT library_layer STREQUAL layer_index)
      continue()
    endif()
    list(APPEND include_dirs ${includes_of_${library}})
    foreach(link IN LISTS links_of_${library})
      if(NOT DEFINED "folder_of_${link}")
        continue()
      endif()
      layer_of("${source_dir}/${folder_of_${link}}" link_layer)
      if(link_layer LESS 0 OR link_layer GREATER layer_index)
        list(APPEND faults "${folder_of_${library}}: ${library} links ${link}, made in ${folder_of_${link}}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES include_dirs)

  file(GLOB_RECURSE files LIST_DIRECTORIES false "${source_dir}/${layer}/*.h" "${source_dir}/${layer}/*.hpp"
       "${source_dir}/${layer}/*.c" "${source_dir}/${layer}/*.cpp" "${source_dir}/${layer}/*.inc")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" directives REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(directory "${file}" DIRECTORY)
    foreach(directive IN LISTS directives)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" name "${directive}")
      find_header("${name}" "${directory}" "${include_dirs}" header)
      if(header STREQUAL "")
        continue()
      endif()
      layer_of("${header}" header_layer)
      if(NOT header_layer STREQUAL "" AND (header_layer LESS 0 OR header_layer GREATER layer_index))
        describe("${file}" shown_file)
        describe("${header}" shown_header)
        list(APPEND faults "${shown_file}: includes ${name}, which is ${shown_header}")
      endif()
    endforeach()
  endforeach()
  math(EXPR layer_index "${layer_index} + 1")
endforeach()

if(faults)
  list(JOIN faults "\n  " shown)
  list(JOIN layers " <- " order)
  message(FATAL_ERROR "Dependencies must run down the layers (${order}); these run up or out:\n  ${shown}\n")
endif()
