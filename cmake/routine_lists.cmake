# What the routine lists' reader (generate_routine_tables.cmake) and the script that names the
# routines' files (name_routine_files.cmake) share: the form of a file name on a list's line,
# and the routines a source file defines.

# A file of the list's own folder: a bare name, never a path.
set(routine_file_pattern "[A-Za-z0-9_][A-Za-z0-9_.-]*\\.cpp")

# routine_definitions(<file> <out_var>): the addresses (as written after func_) of the routines
# that source file <file> defines: a function `void func_<address>(...)` (after `extern "C"`)
# with its body, or a line that starts with a use of a macro the file defines to write such
# functions (its expansion holds `func_##`), the address being the macro's first argument.
function(routine_definitions file out_var)
  file(READ "${file}" text)
  set(addresses "")
  string(REGEX MATCHALL "(^|\n)(extern \"C\" )?void func_[0-9A-F]+\\([^;{]*\\{" definitions "${text}")
  foreach(definition IN LISTS definitions)
    string(REGEX MATCH "func_([0-9A-F]+)" ignored "${definition}")
    list(APPEND addresses "${CMAKE_MATCH_1}")
  endforeach()
  string(REGEX MATCHALL "(^|\n)#define [A-Za-z_][A-Za-z0-9_]*\\(([^\n]*\\\\\n)*[^\n]*func_##" macros "${text}")
  foreach(macro IN LISTS macros)
    string(REGEX MATCH "#define ([A-Za-z0-9_]+)" ignored "${macro}")
    string(REGEX MATCHALL "\n${CMAKE_MATCH_1}\\([0-9A-F]+[,)]" uses "${text}")
    foreach(use IN LISTS uses)
      string(REGEX MATCH "\\(([0-9A-F]+)" ignored "${use}")
      list(APPEND addresses "${CMAKE_MATCH_1}")
    endforeach()
  endforeach()
  set(${out_var} "${addresses}" PARENT_SCOPE)
endfunction()
