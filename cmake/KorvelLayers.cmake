# korvel_layers(<graph file> <folder>...): the folders (relative to the source tree) are layers,
# from the bottom up: a library in one links and includes only its own folder and the folders
# before it. Once every target of the project is made (at the end of the top-level
# CMakeLists.txt), the build writes what cmake/check_layers.cmake checks into <graph file>, as
# CMake code: the layers, the folder of every library of the project, and for each library in a
# layer the libraries it links and the include folders its sources see (its own and those its
# links hand it).
function(korvel_layers graph_file)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _korvel_write_layer_graph [[${graph_file}]] ${ARGN})")
endfunction()

# The targets made in `directory` and the folders below it.
function(_korvel_targets_below directory out_var)
  get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _korvel_targets_below("${subdirectory}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

function(_korvel_write_layer_graph graph_file)
  set(layers ${ARGN})
  set(graph "# Written by the build (cmake/KorvelLayers.cmake) for cmake/check_layers.cmake.\n")
  string(APPEND graph "set(source_dir [[${PROJECT_SOURCE_DIR}]])\nset(binary_dir [[${PROJECT_BINARY_DIR}]])\n")
  string(APPEND graph "set(layers [[${layers}]])\n")
  _korvel_targets_below("${PROJECT_SOURCE_DIR}" project_targets)
  foreach(target IN LISTS project_targets)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    string(APPEND graph "set([[folder_of_${target}]] [[${folder}]])\n")
  endforeach()
  foreach(layer IN LISTS layers)
    _korvel_targets_below("${PROJECT_SOURCE_DIR}/${layer}" layer_targets)
    foreach(target IN LISTS layer_targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      set(links "")
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(items ${target} ${property})
        foreach(item IN LISTS items)
          # A static library's private links reach its users as $<LINK_ONLY:name>.
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
          if(item AND NOT item MATCHES "^::@")
            list(APPEND links "${item}")
          endif()
        endforeach()
      endforeach()
      list(REMOVE_DUPLICATES links)
      string(APPEND graph "list(APPEND libraries [[${target}]])\n")
      string(APPEND graph "set([[links_of_${target}]] [[${links}]])\n")
      string(APPEND graph "set([[includes_of_${target}]] [[$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>;"
                          "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>]])\n")
    endforeach()
  endforeach()
  file(GENERATE OUTPUT "${graph_file}" CONTENT "${graph}")
endfunction()
