# The validation step of korvel_embed_shaders (cmake/KorvelSpirvModule.cmake), run the way the
# build runs it: a valid module becomes its words; a module that fails spirv-val stops the step
# with the validator's message and leaves no words behind, not even those of an earlier build.
#
#   cmake -DSPIRV_AS=... -DSPIRV_VAL=... -DSTEP=<KorvelSpirvModule.cmake> -DWORK=<folder> -P module_step_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(valid_text
"OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint GLCompute %main \"CSMain\"
OpExecutionMode %main LocalSize 1 1 1
%void = OpTypeVoid
%function = OpTypeFunction %void
%main = OpFunction %void None %function
%entry = OpLabel
OpReturn
OpFunctionEnd
")
# The same module with its block left without a terminator.
string(REPLACE "OpReturn\n" "" invalid_text "${valid_text}")
file(WRITE "${WORK}/valid.spvasm" "${valid_text}")
file(WRITE "${WORK}/invalid.spvasm" "${invalid_text}")
foreach(name valid invalid)
  execute_process(COMMAND "${SPIRV_AS}" --target-env vulkan1.0 -o "${WORK}/${name}.spv" "${WORK}/${name}.spvasm"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "spirv-as could not assemble the ${name} module")
  endif()
endforeach()

function(run_step module out_result out_output)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -DSPIRV_VAL=${SPIRV_VAL} -DMODULE=${WORK}/${module}.spv -DWORDS=${WORK}/words.inc
            -P "${STEP}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

run_step(valid result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the valid module was refused:\n${output}")
endif()
file(READ "${WORK}/words.inc" words)
if(NOT words MATCHES "^{\n0x07230203,0x00010000,")
  message(FATAL_ERROR "the words of the valid module do not start with the magic and version 1.0:\n${words}")
endif()

run_step(invalid result output)
if(result EQUAL 0)
  message(FATAL_ERROR "a module that fails spirv-val passed the step")
endif()
# CMake wraps the message's lines; compare with the white space folded.
string(REGEX REPLACE "[ \n]+" " " folded "${output}")
if(NOT folded MATCHES "invalid.spv is not a valid SPIR-V module for Vulkan 1.0" OR NOT folded MATCHES "OpFunctionEnd")
  message(FATAL_ERROR "the step failed without the validator's message:\n${output}")
endif()
if(EXISTS "${WORK}/words.inc")
  message(FATAL_ERROR "the words of the earlier, valid module were left behind")
endif()
message(STATUS "the module step embeds valid modules and stops at invalid ones")
