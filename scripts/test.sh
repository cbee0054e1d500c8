#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests.
#
#   scripts/test.sh [ctest arguments]
#       Builds in build/ (or $KORVEL_BUILD_DIR) and runs the test suite through CTest; with no
#       arguments, the sanitizer checks listed below run first. Windowed tests need an X11 display:
#       without DISPLAY, CTest runs on a virtual one (Xvfb through xvfb-run).
#   scripts/test.sh --sanitize <thread|address|undefined> <test binary> [test arguments]
#       Builds only that test binary with the sanitizer in build-sanitize-<sanitizer>/ and runs
#       it with the arguments (a --gtest_filter, say).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BUILD_DIR:-$root/build}"
lavapipe_icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json

# Checks that run again under a sanitizer on every full run: threaded tests under
# ThreadSanitizer, and the refusals of out-of-range input (descriptor indices, viewports and
# scissors without an array, a profiling timer shrunk below its write index, framebuffer rows
# outside console memory or beyond what was read back) under AddressSanitizer, on the stand-in
# driver.
sanitizer_checks=(
  "thread render_interface_tests --gtest_filter=VulkanResources.FourThreadsCreateAndDestroyMixedBuffersAndTextures:VulkanSubmission.QueuesSharingANativeQueueSubmitFromFourThreads:VulkanDrawing.FourThreadsRecordTheirOwnListsAtOnce"
  "thread renderer_framebuffers_tests --gtest_filter=BufferUploaderTest.*:FailingBufferUploaderTest.*"
  "address render_interface_tests --gtest_filter=DescriptorSets.*:DescriptorSetMapping.*:CommandRecording.*"
  "address renderer_core_tests --gtest_filter=ProfilingTimer.*:RDRAMWindow.*"
  "address renderer_framebuffers_tests --gtest_filter=FramebufferTransferTest.*:RAMResourcesTest.*:FailingBufferRAMResourcesTest.*:RAMCopyList.*"
)

run_sanitized() {
  local sanitizer="$1" binary="$2"
  shift 2
  local dir="$root/build-sanitize-$sanitizer"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE="$sanitizer" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)" --target "$binary"
  local path
  path="$(find "$dir/tests" -type f -name "$binary" -perm -u+x | head -n 1)"
  if [[ -z "$path" ]]; then
    echo "test binary $binary was not found in $dir/tests" >&2
    return 1
  fi
  # The software Vulkan driver is not built with the sanitizer; its own threads are suppressed.
  local icd=()
  [[ -f "$lavapipe_icd" ]] && icd=(VK_ICD_FILENAMES="$lavapipe_icd")
  echo "== $sanitizer sanitizer: $binary $*"
  env "${icd[@]}" \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/sanitizer-thread.supp" \
    ASAN_OPTIONS="halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    "$path" "$@"
}

run_ctest() {
  cd "$build"
  if [[ -n "${DISPLAY:-}" ]]; then
    ctest --output-on-failure --parallel "$(nproc)" "$@"
  else
    xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
      ctest --output-on-failure --parallel "$(nproc)" "$@"
  fi
}

"$root/scripts/install-deps.sh"
if [[ "${1:-}" == "--sanitize" ]]; then
  if [[ $# -lt 3 ]]; then
    echo "usage: scripts/test.sh --sanitize <thread|address|undefined> <test binary> [test arguments]" >&2
    exit 2
  fi
  shift
  run_sanitized "$@"
  exit
fi
"$root/scripts/build.sh"
if [[ $# -eq 0 ]]; then
  for check in "${sanitizer_checks[@]}"; do
    # shellcheck disable=SC2086  # a check is a sanitizer, a binary and its arguments
    run_sanitized $check
  done
fi
run_ctest "$@"
