#pragma once
// Libraries the renderer loads at run time, loaded ahead from the folder of the module that
// contains the renderer, so that later loads by file name find them already in the process
// whatever the current folder and the library search path are. Called once, on the thread that
// sets up the renderer, before any renderer thread exists.
#include <span>
#include <string>
#include <string_view>

namespace Ulvo {

struct DynamicLibraryEntry {
    std::string_view fileName;  // UTF-8, beside the renderer's module
    bool required = true;
};

// This platform's list is empty: the shader compiler's libraries serve only a Direct3D 12
// backend that compiles shaders, and the one here compiles none.
std::span<const DynamicLibraryEntry> dynamicLibraryList();

// Loads each entry of `libraries`, in order, from the renderer's folder; libraries loaded stay
// loaded. A required library that fails ends the preload with false and a message on standard
// error; a failed optional one is skipped. False as well, with its message, when the
// renderer's module or its file cannot be found.
bool preloadDynamicLibraries(std::span<const DynamicLibraryEntry> libraries);

// The same with this platform's list.
bool preloadDynamicLibraries();

// The folder of a file path: the path cut just after its last '/' or '\', keeping that
// separator; empty for a path without one.
std::string moduleFolder(const std::string& modulePath);

}  // namespace Ulvo
