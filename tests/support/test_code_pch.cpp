// The precompiled header of the test executables is made with this file (see CMakeLists.txt).
