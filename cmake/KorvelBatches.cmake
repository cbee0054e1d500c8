# korvel_batch_sources(<variable> NAME <name> KIND <word> SIZE <files per batch>
#                      SOURCE_DIR <folder> BINARY_DIR <folder> SOURCES <files...>)
# Sets <variable> to the sources of <name> compiled in batches: each batch is a source made by
# the build, <BINARY_DIR>/<name>_batches/batch_<n>.cpp, that includes SIZE of the C++ files in
# list order. A batch reads the headers its files share and instantiates their templates once
# instead of once per file. SOURCE_DIR is the folder the sources are relative to and whose
# CMakeLists.txt sets their properties. These compile alone, before the batches: non-C++
# sources, sources made by the build, the fuzz targets' files (<name>_fuzz.cpp: they define
# their target function at file scope, beside helpers and using-directives of their own), and
# files marked SKIP_UNITY_BUILD_INCLUSION or given compile options, definitions, flags or include
# folders of their own. The batches name their files by paths relative to themselves (CMake's own
# unity build names them by absolute paths), so that their text is the same in every checkout and
# a clone in another folder finds their objects in the compiler cache. Changing one file compiles
# its batch again; adding one in the middle of a list changes the batches after it.
function(korvel_batch_sources variable)
  cmake_parse_arguments(ARG "" "NAME;KIND;SIZE;SOURCE_DIR;BINARY_DIR" "SOURCES" ${ARGN})
  set(alone "")
  set(batched "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${ARG_SOURCE_DIR}")
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE made_by_the_build)
    _korvel_marked_alone(marked "${path}" "${ARG_SOURCE_DIR}")
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "_fuzz\\.cpp$" OR made_by_the_build OR marked)
      list(APPEND alone "${source}")
    else()
      list(APPEND batched "${path}")
    endif()
  endforeach()
  set(folder "${ARG_BINARY_DIR}/${ARG_NAME}_batches")
  list(LENGTH batched count)
  set(index 0)
  set(batch_sources "")
  while(index LESS count)
    math(EXPR number "${index} / ${ARG_SIZE}")
    set(content "// Made by the build: a batch of ${ARG_NAME}'s ${ARG_KIND} files, compiled as one.\n")
    foreach(offset RANGE 1 ${ARG_SIZE})
      if(index LESS count)
        list(GET batched ${index} path)
        file(RELATIVE_PATH relative "${folder}" "${path}")
        string(APPEND content "#include \"${relative}\"\n")
        math(EXPR index "${index} + 1")
      endif()
    endforeach()
    file(GENERATE OUTPUT "${folder}/batch_${number}.cpp" CONTENT "${content}")
    list(APPEND batch_sources "${folder}/batch_${number}.cpp")
  endwhile()
  set(${variable} ${alone} ${batch_sources} PARENT_SCOPE)
endfunction()

# Whether the file at `path` is marked SKIP_UNITY_BUILD_INCLUSION or given compile settings of
# its own, in the properties set by the CMakeLists.txt of `folder`.
function(_korvel_marked_alone result path folder)
  foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
    get_source_file_property(value "${path}" DIRECTORY "${folder}" ${property})
    if(value)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} FALSE PARENT_SCOPE)
endfunction()
