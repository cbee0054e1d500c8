# Dear ImGui 1.86 from Debian's libimgui-dev: the library (imported target PkgConfig::IMGUI) and
# the folder of its backends' sources, which the package ships among its examples. The project
# compiles the two backends it uses from there itself: the SDL2 platform backend into platform/
# and the Vulkan render backend (without Vulkan prototypes: entry points come through the
# instance) into the renderer. Their objects come first on the link line, so the library's own
# prebuilt copies of the backends are never linked.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_path(KORVEL_IMGUI_BACKENDS imgui_impl_vulkan.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends
  NO_DEFAULT_PATH)
if(NOT KORVEL_IMGUI_BACKENDS)
  message(FATAL_ERROR "Dear ImGui's backend sources were not found in /usr/share/doc/libimgui-dev/examples/backends "
                      "(scripts/install-deps.sh installs libimgui-dev; a system that drops /usr/share/doc at install "
                      "time must keep that folder)")
endif()

# Adds one backend source to `target`: compiled as the package ships it, without the project's
# warnings (it is another project's code).
function(korvel_add_imgui_backend target source)
  set(path "${KORVEL_IMGUI_BACKENDS}/${source}")
  target_sources(${target} PRIVATE "${path}")
  set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-w"
                              INCLUDE_DIRECTORIES "${IMGUI_INCLUDEDIR}/backends")
endfunction()
