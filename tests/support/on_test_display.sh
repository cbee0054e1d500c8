#!/bin/sh
# Runs a test on the X display CTest allotted to it, so that windowed tests running side by side
# never share a server: their windows cannot take each other's focus or send each other events.
# scripts/test.sh starts the displays and hands CTest their numbers as "displays" resources; a
# test run without them (ctest run by hand, say) keeps the DISPLAY it was given.
#
# Every Vulkan instance a test makes (the product's too, which asks for no layers itself) runs
# under the Khronos validation layer, added by the Vulkan loader from the environment, with the
# settings in tests/vulkan/vk_layer_settings.txt: core and synchronization validation, and any
# error printed and then ending the test.
#
#   on_test_display.sh <test executable> [arguments]
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
  # The allotment reads "id:<display number>,slots:1".
  display="${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}"
  DISPLAY=":${display%%,*}"
  export DISPLAY
fi
VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
VK_LAYER_SETTINGS_PATH="$(cd "$(dirname "$0")/../vulkan" && pwd)"
export VK_INSTANCE_LAYERS VK_LAYER_SETTINGS_PATH
exec "$@"
