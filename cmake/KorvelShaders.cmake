# Shaders written in GLSL, compiled to SPIR-V at build time and embedded in a target.
#
#   korvel_embed_shaders(<target> NAMESPACE <c++ namespace> HEADER <header name> SHADERS <files...>
#                        [MODULES [INCLUDE_DIRECTORIES <dirs...>] [WITHOUT_SOURCE_EXTENSIONS]])
#
# Without MODULES each file is compiled with glslc (the stage comes from its extension: .vert,
# .geom, .frag, .comp, ...) for Vulkan 1.2. The generated header (on the target's include
# path) declares, for a file named foo.comp, `<namespace>::foo_comp`: a
# std::span<const uint32_t> of its SPIR-V words, so `words.data()` and `words.size_bytes()`
# are what RenderDevice::createShader takes. A shader is recompiled when it or a file it
# includes changes.
#
# With MODULES (the renderer's embedded shaders) each file is one SPIR-V module named after
# its file's stem (FullScreenVS.vert -> `<namespace>::FullScreenVS`):
#   - compiled by glslangValidator for Vulkan 1.0, so a SPIR-V 1.0 module, with its debug
#     names kept and `main` renamed to the entry point of its stage: "VSMain" (.vert),
#     "PSMain" (.frag) or "CSMain" (.comp). glslc cannot rename a GLSL entry point.
#   - checked with spirv-val for Vulkan 1.0; a module that fails stops the build with the
#     validator's message (cmake/KorvelSpirvModule.cmake).
#   - listed, in the order given, in `<namespace>::modules`, an array of
#     `<namespace>::EmbeddedModule` {name, words}.
#   - with WITHOUT_SOURCE_EXTENSIONS, stripped of its OpSourceExtension debug instructions
#     (the GLSL extensions named by the source, such as the include directive), for modules
#     that the renderer's SPIR-V specializer parses (cmake/KorvelSpirvStripSourceExtensions.cmake).
# INCLUDE_DIRECTORIES are searched by #include. The generated header's folder is on the
# target's public include path, so the target's users see the modules too.
find_program(KORVEL_GLSLC glslc)
find_program(KORVEL_GLSLANG glslangValidator)
find_program(KORVEL_SPIRV_VAL spirv-val)
find_program(KORVEL_SPIRV_DIS spirv-dis)
find_program(KORVEL_SPIRV_AS spirv-as)
set(KORVEL_SPIRV_MODULE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KorvelSpirvModule.cmake")
set(KORVEL_SPIRV_STRIP_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KorvelSpirvStripSourceExtensions.cmake")

# Adds the steps of one module: compile to a binary module (then strip its source extensions
# when asked), then validate and write its C words.
function(_korvel_add_module_commands path name out_dir include_dirs strip words_var)
  get_filename_component(extension "${path}" LAST_EXT)
  if(extension STREQUAL ".vert")
    set(entry VSMain)
  elseif(extension STREQUAL ".frag")
    set(entry PSMain)
  elseif(extension STREQUAL ".comp")
    set(entry CSMain)
  else()
    message(FATAL_ERROR "${path}: a module is a .vert, .frag or .comp file")
  endif()
  set(module "${out_dir}/${name}.spv")
  set(words "${out_dir}/${name}.spv.inc")
  set(include_flags "")
  foreach(dir IN LISTS include_dirs)
    get_filename_component(dir "${dir}" ABSOLUTE)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  if(strip)
    set(compiled "${out_dir}/${name}.glslang.spv")
  else()
    set(compiled "${module}")
  endif()
  add_custom_command(
    OUTPUT "${compiled}"
    COMMAND "${KORVEL_GLSLANG}" --quiet -V --target-env vulkan1.0 -e ${entry} --source-entrypoint main ${include_flags}
            --depfile "${compiled}.d" -o "${compiled}" "${path}"
    DEPENDS "${path}"
    DEPFILE "${compiled}.d"
    COMMENT "Compiling shader module ${name}"
    VERBATIM)
  if(strip)
    add_custom_command(
      OUTPUT "${module}"
      COMMAND "${CMAKE_COMMAND}" -DSPIRV_DIS=${KORVEL_SPIRV_DIS} -DSPIRV_AS=${KORVEL_SPIRV_AS} -DINPUT=${compiled}
              -DOUTPUT=${module} -P "${KORVEL_SPIRV_STRIP_SCRIPT}"
      DEPENDS "${compiled}" "${KORVEL_SPIRV_STRIP_SCRIPT}"
      COMMENT "Stripping the source extensions of shader module ${name}"
      VERBATIM)
  endif()
  add_custom_command(
    OUTPUT "${words}"
    COMMAND "${CMAKE_COMMAND}" -DSPIRV_VAL=${KORVEL_SPIRV_VAL} -DMODULE=${module} -DWORDS=${words}
            -P "${KORVEL_SPIRV_MODULE_SCRIPT}"
    DEPENDS "${module}" "${KORVEL_SPIRV_MODULE_SCRIPT}"
    COMMENT "Validating shader module ${name}"
    VERBATIM)
  set(${words_var} "${words}" PARENT_SCOPE)
endfunction()

function(korvel_embed_shaders target)
  cmake_parse_arguments(ARG "MODULES;WITHOUT_SOURCE_EXTENSIONS" "NAMESPACE;HEADER" "SHADERS;INCLUDE_DIRECTORIES"
                        ${ARGN})
  if(ARG_MODULES)
    if(ARG_WITHOUT_SOURCE_EXTENSIONS AND (NOT KORVEL_SPIRV_DIS OR NOT KORVEL_SPIRV_AS))
      message(FATAL_ERROR "spirv-dis and spirv-as (Debian package spirv-tools) are needed to strip the modules "
                          "of ${target}")
    endif()
    if(NOT KORVEL_GLSLANG OR NOT KORVEL_SPIRV_VAL)
      message(FATAL_ERROR "glslangValidator and spirv-val (Debian packages glslang-tools and spirv-tools) "
                          "are needed to compile the shader modules of ${target}")
    endif()
  elseif(NOT KORVEL_GLSLC)
    message(FATAL_ERROR "glslc (Debian package glslc) is needed to compile the shaders of ${target}")
  endif()
  if(ARG_MODULES)
    # Named after the header too, so a target may embed more than one set of modules.
    get_filename_component(header_stem "${ARG_HEADER}" NAME_WE)
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_${header_stem}")
  else()
    set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders")
  endif()
  file(MAKE_DIRECTORY "${out_dir}")
  set(declarations "")
  set(definitions "")
  set(module_list "")
  set(word_files "")
  foreach(shader IN LISTS ARG_SHADERS)
    get_filename_component(path "${shader}" ABSOLUTE)
    if(ARG_MODULES)
      get_filename_component(identifier "${shader}" NAME_WE)
      set(name "${identifier}")
      _korvel_add_module_commands("${path}" "${name}" "${out_dir}" "${ARG_INCLUDE_DIRECTORIES}"
                                  "${ARG_WITHOUT_SOURCE_EXTENSIONS}" words)
      string(APPEND module_list "    EmbeddedModule{\"${identifier}\", ${identifier}},\n")
    else()
      get_filename_component(name "${shader}" NAME)
      string(MAKE_C_IDENTIFIER "${name}" identifier)
      set(words "${out_dir}/${name}.spv.inc")
      add_custom_command(
        OUTPUT "${words}"
        COMMAND "${KORVEL_GLSLC}" --target-env=vulkan1.2 -O -mfmt=c -MD -MF "${words}.d" -MT "${words}"
                -o "${words}" "${path}"
        DEPENDS "${path}"
        DEPFILE "${words}.d"
        COMMENT "Compiling shader ${name}"
        VERBATIM)
    endif()
    get_filename_component(words_name "${words}" NAME)
    list(APPEND word_files "${words}")
    string(APPEND declarations "extern const std::span<const uint32_t> ${identifier};\n")
    string(APPEND definitions
      "namespace {\nconst uint32_t ${identifier}_words[] =\n#include \"${words_name}\"\n;\n}  // namespace\n"
      "const std::span<const uint32_t> ${identifier}{${identifier}_words};\n\n")
  endforeach()

  if(ARG_MODULES)
    list(LENGTH ARG_SHADERS module_count)
    string(APPEND declarations
      "\n// A module and its name (its file's stem).\n"
      "struct EmbeddedModule {\n    const char* name;\n    std::span<const uint32_t> words;\n};\n\n"
      "// Every module of this header, in the order the build lists them.\n"
      "extern const std::array<EmbeddedModule, ${module_count}> modules;\n")
    string(APPEND definitions
      "const std::array<EmbeddedModule, ${module_count}> modules{{\n${module_list}}};\n\n")
    set(extra_includes "#include <array>\n")
  else()
    set(extra_includes "")
  endif()

  set(header "${out_dir}/${ARG_HEADER}")
  get_filename_component(out_name "${out_dir}" NAME)
  set(source "${out_dir}/${out_name}.cpp")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"#pragma once
// Generated by korvel_embed_shaders: SPIR-V words of the shaders of ${target}.
${extra_includes}#include <cstdint>
#include <span>

namespace ${ARG_NAMESPACE} {

${declarations}
}  // namespace ${ARG_NAMESPACE}
" @ONLY)
  file(CONFIGURE OUTPUT "${source}" CONTENT
"// Generated by korvel_embed_shaders.
#include \"${ARG_HEADER}\"

namespace ${ARG_NAMESPACE} {

${definitions}}  // namespace ${ARG_NAMESPACE}
" @ONLY)
  if(ARG_MODULES)
    # The target may be defined in another folder, where these commands' rules are not
    # attached to it: a target of this folder builds the words first.
    add_custom_target(${out_name}_words DEPENDS ${word_files})
    add_dependencies(${target} ${out_name}_words)
    set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${word_files}")
    target_sources(${target} PRIVATE "${source}")
    target_include_directories(${target} PUBLIC "${out_dir}")
  else()
    set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${word_files}")
    target_sources(${target} PRIVATE "${source}" ${word_files})
    target_include_directories(${target} PRIVATE "${out_dir}")
  endif()
endfunction()
