#pragma once
// Operations of renderer objects whose subsystems arrive later end the program, naming the
// operation, instead of pretending to work.

namespace Ulvo {

// Prints "[ulvo] <operation> was reached but is not built yet" and ends the program.
[[noreturn]] void operationNotBuilt(const char* operation);

}  // namespace Ulvo
