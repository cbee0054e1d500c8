# One step of korvel_embed_shaders(... WITHOUT_SOURCE_EXTENSIONS): copies a SPIR-V module
# without its OpSourceExtension instructions (debug text naming the GLSL extensions the source
# used, which the renderer's SPIR-V specializer does not take). Every other instruction and id
# is kept: the module goes through spirv-dis and spirv-as with its numeric ids.
#
#   cmake -DSPIRV_DIS=<spirv-dis> -DSPIRV_AS=<spirv-as> -DINPUT=<in.spv> -DOUTPUT=<out.spv>
#         -P KorvelSpirvStripSourceExtensions.cmake
foreach(variable SPIRV_DIS SPIRV_AS INPUT OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "KorvelSpirvStripSourceExtensions.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${SPIRV_DIS}" --raw-id "${INPUT}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE text
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${INPUT} could not be disassembled:\n${errors}")
endif()
string(REGEX REPLACE "[^\n]*OpSourceExtension[^\n]*\n" "" text "${text}")
set(assembly "${OUTPUT}.spvasm")
file(WRITE "${assembly}" "${text}")
execute_process(
  COMMAND "${SPIRV_AS}" --preserve-numeric-ids --target-env vulkan1.0 -o "${OUTPUT}" "${assembly}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE errors
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${INPUT} could not be assembled again without its source extensions:\n${errors}")
endif()
