#!/bin/sh
# Runs a test on the X display CTest allotted to it, so that windowed tests running side by side
# never share a server: their windows cannot take each other's focus or send each other events.
# scripts/test.sh starts the displays and hands CTest their numbers as "displays" resources; a
# test run without them (ctest run by hand, say) keeps the DISPLAY it was given.
#
#   on_test_display.sh <test executable> [arguments]
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" ]; then
  # The allotment reads "id:<display number>,slots:1".
  display="${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}"
  DISPLAY=":${display%%,*}"
  export DISPLAY
fi
exec "$@"
