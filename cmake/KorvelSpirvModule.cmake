# One step of korvel_embed_shaders: checks a SPIR-V module with spirv-val for Vulkan 1.0 and,
# when it passes, writes its words as C text ("0x07230203,0x00010000,...") for an array
# initialiser. A module that fails writes nothing and ends with the validator's message.
#
#   cmake -DSPIRV_VAL=<spirv-val> -DMODULE=<module.spv> -DWORDS=<output> -P KorvelSpirvModule.cmake
foreach(variable SPIRV_VAL MODULE WORDS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "KorvelSpirvModule.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${SPIRV_VAL}" --target-env vulkan1.0 "${MODULE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${WORDS}")
  message(FATAL_ERROR "${MODULE} is not a valid SPIR-V module for Vulkan 1.0:\n${output}")
endif()

file(READ "${MODULE}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR remainder "${digits} % 8")
if(digits EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${MODULE} is not a whole number of 32-bit words")
endif()
# SPIR-V words are stored in the host's (little-endian) byte order.
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1," words "${bytes}")
file(WRITE "${WORDS}" "{\n${words}\n}\n")
