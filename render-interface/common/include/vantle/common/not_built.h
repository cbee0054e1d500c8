#pragma once
// Operations whose objects arrive with later parts of the backend end the program, naming the
// operation, instead of handing the renderer an object that cannot work.

namespace vantle {

// Prints "[vantle] <operation> was reached but is not built yet" and ends the program.
[[noreturn]] void operationNotBuilt(const char* operation);

}  // namespace vantle
