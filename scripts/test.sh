#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests.
#
#   scripts/test.sh [ctest arguments]
#       Builds in build/ (or $KORVEL_BUILD_DIR) with the project's warnings as errors and runs the
#       test suite through CTest; with no arguments, the sanitizer checks listed below are built
#       and run beside it.
#       Every test runs on an X display of its own: a pool of virtual X servers (Xvfb), one per
#       test running at once. Ends with one line of timings: configure, build, sanitizers, tests.
#       Without arguments each GoogleTest suite runs in one process (a CTest test named after the
#       suite); given a selection among the CTest arguments (-R, -E, -L, -I), each selected test
#       runs alone (CTest tests named <suite>.<test>).
#   scripts/test.sh --each-test [other options and arguments]
#       Runs every test alone, one process per test, also in a run of the whole suite.
#   scripts/test.sh --stress <runs> [ctest arguments]
#       Builds, then runs the whole suite <runs> times while busy processes keep every core
#       loaded; prints the failed tests of each run by name and, at the end, how many runs passed.
#   scripts/test.sh --sanitize <thread|address|undefined|address,undefined> <test binary> [test arguments]
#       Builds only that test binary with the sanitizer in build-sanitize-<sanitizer>/ and runs
#       it with the arguments (a --gtest_filter, say).
#   scripts/test.sh --sanitize-all [ctest arguments]
#       Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
#       build-sanitize-address-undefined/ and runs the whole suite there (as the plain run does:
#       CTest, one X display per test). Leaks inside the system's display and GPU libraries are
#       suppressed by tests/sanitizer-leak.supp; nothing of the project's is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BUILD_DIR:-$root/build}"
lavapipe_icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
jobs="${KORVEL_JOBS:-$(nproc)}"  # build and test jobs; KORVEL_JOBS caps them on a shared machine

# Checks that run again under a sanitizer on every full run: threaded tests under
# ThreadSanitizer; under AddressSanitizer with UndefinedBehaviorSanitizer, on the stand-in
# driver, the refusals of out-of-range input (descriptor indices, viewports and scissors without
# an array, a profiling timer shrunk below its write index, framebuffer rows outside console
# memory or beyond what was read back, TMEM loads of extreme coordinates and their replay, the
# S2DEX background arithmetic on damaged records, texture hashes of extreme load tiles, texture
# dumps of loads reaching past console memory, damaged texture-pack databases, replacement
# images and low-mip caches, damaged BPS patches, mod symbol files, mod.json manifests and
# mods.json, hook slots and event indices out of range, hook accessors outside a hook, mod code
# that cannot link, mod option values beyond a word and a full recomp heap), the audio microcode's random command lists, its
# signal-processing commands and its data-memory and vector accesses, and the lifetimes of GPU
# objects and threads (buffer pairs and their views, the two render queues stopping, the
# application's own shutdown, texture packs cleared while a frame reads their replacements).
# Each runs in a small binary made of only the test files it needs (`<binary>_thread_checks`,
# `<binary>_address_checks`: the THREAD_CHECKS and ADDRESS_CHECKS of tests/CMakeLists.txt), so
# the stage compiles the libraries and a few tests, not every test of the area. The thread
# checks are built with GCC in build-sanitize-thread/; the address checks with clang in the
# fuzzing build (scripts/clang-build.sh), whose libraries the fuzz targets that CI runs next
# share, and the fuzz targets with them. (The whole suite
# under both is --sanitize-all: too long for every run on two cores.)
sanitizer_checks=(
  "thread render_interface_tests_thread_checks --gtest_filter=VulkanResources.FourThreadsCreateAndDestroyMixedBuffersAndTextures:VulkanDrawing.FourThreadsRecordTheirOwnListsAtOnce"
  "thread renderer_framebuffers_tests_thread_checks --gtest_filter=BufferUploaderTest.*:FailingBufferUploaderTest.*:CursorRing*:WorkloadQueueTest.*:WorkloadRecordingThreads.*:WorkloadPacingThreads.*:PresentQueueTest.*:PresentWaitTest.*"
  "thread renderer_textures_tests_thread_checks --gtest_filter=TextureCacheThreads.*:TextureUploadThreads.*:ReplacementThreads.*:ReplacementStreaming.*"
  "thread renderer_shaders_tests_thread_checks --gtest_filter=RasterShaderCacheTest.*"
  "thread render_interface_d3d12_tests_thread_checks --gtest_filter=DescriptorRanges.*:D3D12PipelineLayouts.FourThreadsCreateLayoutsAndSetsOfTheirOwnShapesAtOnce:Backends/BackendSubmission.QueuesSubmitFromFourThreads/*:D3D12Recording.FourThreadsRecordTheirOwnBarrierBatchesAtOnce"
  "thread dovoviroz_tests_thread_checks --gtest_filter=ModContextThreads.*:ManuallyTimedSaveThread.*:ModConfigSaveThread.*:ModHookThreads.*:FunctionEntryPatchThreads.*:VideoLine.*"
  "thread zentrock_tests_thread_checks --gtest_filter=CGeneratorThreads.*"
  "address,undefined render_interface_tests_address_checks --gtest_filter=DescriptorSets.*:DescriptorSetMapping.*:CommandRecording.*:RaytracingLayout.*:VulkanRaytracingRecords.*:RaytracingPipelines.*"
  "address,undefined render_interface_d3d12_tests_address_checks --gtest_filter=D3D12DescriptorPlacement.*:D3D12DescriptorViews.*:D3D12DescriptorSets.*:D3D12Recording.*:D3D12CommandRules.*:D3D12RaytracingRecords.*"
  "address,undefined renderer_core_tests_address_checks --gtest_filter=ProfilingTimer.*:RDRAMWindow.*:TmemLoadTest.*:WordSwap.*:LoadReplayTest.*:S2DEX*:ApplicationSetupTest.WorkerThreadsFollowTheMachineAndEndJoinsThemAll"
  "address,undefined audio_microcode_tests_address_checks --gtest_filter=RandomLists.*:AudioMicrocode.*:RspDataMemory.*:RspVectorUnit*:AdpcmDecoding.*:Resampling.*:EnvelopeMixing.*:Mixing.*:AudioFrameList.*:SignalCommandFuzz.*"
  "address,undefined renderer_inspector_tests_address_checks --gtest_filter=DrawCallPicking.*"
  "address,undefined renderer_framebuffers_tests_address_checks --gtest_filter=FramebufferTransferTest.*:RAMResourcesTest.*:FailingBufferRAMResourcesTest.*:RAMCopyList.*:BufferUploaderTest.*:PresentQueueTest.*:WorkloadQueueTest.*:TextureLifetimeTest.*"
  "address,undefined dovoviroz_tests_address_checks --gtest_filter=BpsNumbers.*:BpsApply.*:BpsPatchFuzzReplay.*:ModSymbolsBadInput.*:ModConfigFile.*:ModConfigFuzzReplay.*:ModManifestBadInput.*:ModManifestFuzzReplay.*:ModsJsonFile.*:ModsJsonBadInput.*:ModsJsonFuzzReplay.*:ModHooksTest.*:ModEventsTest.*:ModExportsTest.*:ModLoading.*:ModCodePlacement.*:ModCodeLoading.*:ModCodeBuilding.*:ModLinking.*:ModLinkingAlone.*:HookedGameFunctions.*"
  "address,undefined zentrock_tests_address_checks --gtest_filter=FunctionAnalysis.*:MipsAnalysisFuzzReplay.*:LiveDifferentialTest.RandomInstructionWordsTranslateOrFailWithAMessage:CGeneratorTexts.RefusedInputsThrowTheirText"
  "address,undefined renderer_textures_tests_address_checks --gtest_filter=TextureDumperTest.*:ReplacementPacks.*:ReplacementPacksGpuTest.*:ReplacementStreaming.*:TMEMHashFuzz.*:*TMEMHashFeeds.*:TextureCacheThreads.*:TextureUploadThreads.*:ReplacementDatabaseFuzz.*:ReplacementImageFuzz.*:LowMipCacheFuzz.*:ReplacementImageTest.*:LowMipCacheTest.*:DDSHeader.*"
)

# The clang build also compiles every test source, so that the tests stay valid for clang as
# well as GCC: its target test_objects (objects only, never linked or run; tests/CMakeLists.txt)
# is built with the address checks. A warm clone finds these objects in the compiler cache;
# cold they cost about as much as the rest of the clang build (README, Testing), and
# KORVEL_CLANG_TEST_OBJECTS=0 leaves them out of a run.
clang_test_objects="${KORVEL_CLANG_TEST_OBJECTS:-1}"

# shellcheck source=compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
# shellcheck source=clang-build.sh
source "$root/scripts/clang-build.sh"

# ---- timings -------------------------------------------------------------------------------
# Each phase's wall time in milliseconds; a phase still open when the script ends (it failed)
# is closed by `finish`. The sanitizer checks run beside the build and the tests, so the total is
# the wall time from the first phase's start, not the sum of the phases.
declare -A phase_ms=()
timing_phases=(configure build sanitizers tests)
open_phase=""
open_phase_start=0
run_start=""

now_ms() { echo $(($(date +%s%N) / 1000000)); }

begin_phase() {
  open_phase="$1"
  open_phase_start=$(now_ms)
  run_start="${run_start:-$open_phase_start}"
}

end_phase() {
  if [[ -n "$open_phase" ]]; then
    phase_ms[$open_phase]=$((${phase_ms[$open_phase]:-0} + $(now_ms) - open_phase_start))
    open_phase=""
  fi
}

print_timings() {
  local line="[timing]" phase total=0
  for phase in "${timing_phases[@]}"; do
    if [[ -n "${phase_ms[$phase]:-}" ]]; then
      line+=" $phase $(((phase_ms[$phase] + 500) / 1000)) s,"
    else
      line+=" $phase -,"
    fi
  done
  [[ -n "$run_start" ]] && total=$(($(now_ms) - run_start))
  echo "$line total $(((total + 500) / 1000)) s"
}

# ---- building ------------------------------------------------------------------------------
# The build keeps line tables only (-g1): file, line and function in a debugger's backtrace and
# for the addresses the crash and lookup-failure reports print (which walk the stack without
# debug information), but no local variables or types. The renderer's files then compile in a
# quarter to a third less time, the game's routines in about a tenth less.
# (scripts/build.sh keeps full debug information.)
optimised_flags="-O2 -g1 -DNDEBUG"
configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KORVEL_BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimised_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimised_flags" \
    -DKORVEL_WARNINGS_AS_ERRORS=ON >/dev/null
}

build_all() { cmake --build "$build" --parallel "$jobs"; }

sanitize_dir() { echo "$root/build-sanitize-${1//,/-}"; }

configure_sanitized() {
  # Warnings stay warnings here: GCC advises against -Werror with its sanitizers, whose
  # instrumentation raises false warnings; the plain build holds the project's code to none.
  cmake -S "$root" -B "$(sanitize_dir "$1")" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE="$1" \
    -DKORVEL_WARNINGS_AS_ERRORS=OFF -DKORVEL_BATCHED_LIBRARIES=ON >/dev/null
}

# The sanitizers' settings (for `$1`, the sanitizer): stop at the first report; the software
# Vulkan driver is not built with a sanitizer, so its own threads (ThreadSanitizer) and the
# display and GPU libraries' leaks (LeakSanitizer) are suppressed.
export_sanitizer_options() {
  [[ -f "$lavapipe_icd" ]] && export VK_ICD_FILENAMES="$lavapipe_icd"
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/sanitizer-thread.supp"
  export ASAN_OPTIONS="halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizer-leak.supp print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
  if [[ "$1" == address* ]]; then
    keep_gpu_libraries_loaded
  fi
}

# The Vulkan loader opens the driver and the validation layer and closes them again, and the
# project opens the loader itself at run time; LeakSanitizer reports at the process's end,
# when a closed library's allocations can no longer be named ("<unknown module>") and its
# suppression cannot apply. Preloaded, the three stay until the end. (AddressSanitizer wants to
# come first among the preloaded libraries; the check is turned off, its runtime is linked in.)
keep_gpu_libraries_loaded() {
  local library preload=()
  for library in libvulkan.so.1 libvulkan_lvp.so libVkLayer_khronos_validation.so; do
    [[ -e "/usr/lib/x86_64-linux-gnu/$library" ]] && preload+=("$library")
  done
  export LD_PRELOAD="${preload[*]}"
  ASAN_OPTIONS+=" verify_asan_link_order=0"
}

# The path of test binary `$2` in build folder `$1`.
built_binary() {
  local path
  path="$(find "$1/tests" -type f -name "$2" -perm -u+x | head -n 1)"
  if [[ -z "$path" ]]; then
    echo "test binary $2 was not found in $1/tests" >&2
    return 1
  fi
  echo "$path"
}

run_sanitized() {
  local sanitizer="$1" binary="$2"
  shift 2
  configure_sanitized "$sanitizer"
  cmake --build "$(sanitize_dir "$sanitizer")" --parallel "$jobs" --target "$binary"
  run_built_sanitized "$(sanitize_dir "$sanitizer")" "$sanitizer" "$binary" "$@"
}

# Runs test binary `$3`, built with sanitizer `$2` in folder `$1`, with the arguments after it.
run_built_sanitized() {
  local folder="$1" sanitizer="$2" binary="$3" path
  shift 3
  path="$(built_binary "$folder" "$binary")"
  echo "== $sanitizer sanitizer: $binary $*"
  (export_sanitizer_options "$sanitizer" && "$path" "$@")
}

# The folder where the checks of sanitizer `$1` are built, configured.
configure_checks() {
  if [[ "$1" == thread ]]; then
    configure_sanitized thread
    sanitize_dir thread
  else
    configure_clang_build
    echo "$clang_build"
  fi
}

# Each sanitizer's check binaries are built in one step (their libraries compile side by side),
# then run one after the other.
run_sanitizer_checks() {
  local sanitizer check targets words name
  declare -A folders=()
  for sanitizer in thread address,undefined; do
    targets=()
    for check in "${sanitizer_checks[@]}"; do
      read -r -a words <<<"$check"
      [[ "${words[0]}" == "$sanitizer" ]] && targets+=(--target "${words[1]}")
    done
    if [[ "$sanitizer" != thread ]]; then
      # The fuzz targets too, which CI runs after the suite (scripts/fuzz.sh): they share the
      # checks' libraries, and the game's code is theirs alone; built here, all of it compiles
      # beside the suite.
      for name in $(fuzz_target_names); do
        targets+=(--target "fuzz_$name")
      done
      if [[ "$clang_test_objects" == 1 ]]; then
        targets+=(--target test_objects)
      fi
    fi
    folders[$sanitizer]="$(configure_checks "$sanitizer")"
    cmake --build "${folders[$sanitizer]}" --parallel "$jobs" "${targets[@]}"
  done
  for check in "${sanitizer_checks[@]}"; do
    read -r -a words <<<"$check"
    run_built_sanitized "${folders[${words[0]}]}" "${words[@]}"
  done
}

# The checks of a whole run are built and run beside the build and the suite, at a low priority
# (nice 10): the build leaves processors idle while it links and waits on its last files, the
# suite much more (its tests wait for windows, child processes, timers and frames), and the
# checks' compiles take that time instead of a stage of their own, while the build and the tests
# get nine tenths of the processors whenever they want them. (At the lowest priority the checks
# got almost nothing on a machine busy with other work, even after the suite.) Their output is
# held in sanitizer-checks.log of the build folder and printed once the suite has ended; a build
# that fails stops them, since no suite follows.
sanitizer_pid=""
sanitizer_log=""

start_sanitizer_checks() {
  sanitizer_log="$build/sanitizer-checks.log"
  rm -f "$sanitizer_log.ms"
  (
    start=$(now_ms)
    trap 'echo $(($(now_ms) - start)) >"$sanitizer_log.ms"' EXIT
    renice -n 10 -p "$BASHPID" >/dev/null
    run_sanitizer_checks
  ) >"$sanitizer_log" 2>&1 &
  sanitizer_pid=$!
}

# Ends process `$1` and every process under it.
end_process_tree() {
  local child
  for child in $(pgrep -P "$1"); do
    end_process_tree "$child"
  done
  kill "$1" 2>/dev/null || true
}

# Stops the checks without waiting for them (the build failed).
stop_sanitizer_checks() {
  end_process_tree "$sanitizer_pid"
  wait "$sanitizer_pid" 2>/dev/null || true
  sanitizer_pid=""
  echo "the sanitizer checks were stopped: the build failed" >&2
}

# Waits for the checks, prints their output and takes their time; fails when they failed.
finish_sanitizer_checks() {
  local status=0
  wait "$sanitizer_pid" || status=$?
  sanitizer_pid=""
  echo "== sanitizer checks (built and run beside the build and the suite):"
  cat "$sanitizer_log"
  [[ -s "$sanitizer_log.ms" ]] && phase_ms[sanitizers]="$(<"$sanitizer_log.ms")"
  ((status == 0)) || echo "the sanitizer checks failed (status $status)" >&2
  return "$status"
}

# ---- X displays ----------------------------------------------------------------------------
# One virtual X server per test that runs at once. Each server picks a free display number
# itself and writes it only once it takes connections (-displayfd), so no test meets a server
# that is still starting and no two servers (of this run or another) race for one number.
# -noreset keeps a server up between clients instead of resetting it when the last one leaves.
pool_dir=""
pool_pids=()

start_display_pool() {
  local count="$1" i
  pool_dir="$(mktemp -d "${TMPDIR:-/tmp}/korvel-displays.XXXXXX")"
  for ((i = 0; i < count; i++)); do
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset \
      >"$pool_dir/number-$i" 2>"$pool_dir/server-$i.log" &
    pool_pids+=($!)
  done
  local ids=()
  for ((i = 0; i < count; i++)); do
    local deadline=$((SECONDS + 60))
    # The number arrives in one write, once the server is ready.
    until [[ -s "$pool_dir/number-$i" ]]; do
      if ! kill -0 "${pool_pids[$i]}" 2>/dev/null || ((SECONDS > deadline)); then
        echo "a virtual X server did not start:" >&2
        cat "$pool_dir/server-$i.log" >&2
        return 1
      fi
      sleep 0.05
    done
    ids+=("{\"id\": \"$(tr -d '\n' <"$pool_dir/number-$i")\", \"slots\": 1}")
  done
  local joined
  joined="$(IFS=,; echo "${ids[*]}")"
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [%s]}]}\n' "$joined" \
    >"$pool_dir/resources.json"
}

stop_display_pool() {
  local pid
  for pid in "${pool_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pool_pids=()
  [[ -n "$pool_dir" ]] && rm -rf "$pool_dir"
  pool_dir=""
}

# A run starts one process per GoogleTest suite (KORVEL_TESTS_BY_SUITE:
# tests/support/suite_tests.cmake); --each-test, or a selection of tests among the CTest
# arguments (-R, -E, -L, -LE, -I and their long forms), runs each test alone. A selection that
# names no test fails instead of passing empty.
each_test=""
selects_tests() {
  local argument
  for argument in "$@"; do
    [[ "$argument" =~ ^(-R|-E|-L|-LE|-I|--tests-regex|--exclude-regex|--label-regex|--label-exclude|--tests-information) ]] &&
      return 0
  done
  return 1
}

run_ctest() {
  local by_suite=1
  if [[ -n "$each_test" ]] || selects_tests "$@"; then
    by_suite=""
  fi
  (cd "$build" && KORVEL_TESTS_BY_SUITE="$by_suite" ctest --output-on-failure --no-tests=error \
    --parallel "$jobs" --resource-spec-file "$pool_dir/resources.json" "$@")
}

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize_all() {
  build="$(sanitize_dir address,undefined)"
  begin_phase configure
  configure_sanitized address,undefined
  end_phase
  begin_phase build
  build_all
  end_phase
  begin_phase tests
  start_display_pool "$jobs"
  export_sanitizer_options address,undefined
  run_ctest "$@"
}

# ---- stress runs ---------------------------------------------------------------------------
load_pids=()

start_background_load() {
  local i
  for ((i = 0; i < jobs; i++)); do
    (while :; do :; done) &
    load_pids+=($!)
  done
}

stop_background_load() {
  local pid
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
}

# stress <runs> [ctest arguments]: the suite <runs> times on a loaded machine.
stress() {
  local runs="$1" run passed=0 log
  shift
  log="$pool_dir/stress.log"
  declare -A failures=()
  start_background_load
  for ((run = 1; run <= runs; run++)); do
    if run_ctest "$@" >"$log" 2>&1; then
      passed=$((passed + 1))
      echo "[stress] run $run of $runs: passed ($(grep -m1 'tests passed' "$log"))"
    else
      echo "[stress] run $run of $runs: FAILED"
      local name
      # CTest lists each failed test as "<number> - <name> (<reason>)" at the end of its report
      # (a suite, in a run by suite); GoogleTest names each failed test in the output of its
      # process as "[  FAILED  ] <suite>.<test>".
      while read -r name; do
        echo "[stress]   $name"
        failures[$name]=$((${failures[$name]:-0} + 1))
      done < <(
        {
          sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' |
            sed -E 's/^\s+[0-9]+ - //'
          sed -nE 's/^\[  FAILED  \] ([^ ,]+)(,.*| \(.*)?$/\1/p' "$log"
        } | sort -u
      )
      cp "$log" "$build/stress-run-$run.log"
      echo "[stress]   (full output in $build/stress-run-$run.log)"
    fi
  done
  stop_background_load
  local name
  for name in "${!failures[@]}"; do
    echo "[stress] failed in ${failures[$name]} of $runs runs: $name"
  done
  echo "[stress] $passed of $runs runs passed on $jobs cores with every core loaded"
  ((passed == runs))
}

finish() {
  local status=$?
  end_phase
  if [[ -n "$sanitizer_pid" ]]; then
    finish_sanitizer_checks || status=1
  fi
  stop_background_load
  stop_display_pool
  print_timings
  exit "$status"
}

# ---- main ----------------------------------------------------------------------------------
"$root/scripts/install-deps.sh"
if [[ "${1:-}" == "--each-test" ]]; then
  each_test=1
  shift
fi
if [[ "${1:-}" == "--sanitize" ]]; then
  if [[ $# -lt 3 ]]; then
    echo "usage: scripts/test.sh --sanitize <thread|address|undefined|address,undefined> <test binary> [test arguments]" >&2
    exit 2
  fi
  shift
  run_sanitized "$@"
  exit
fi
if [[ "${1:-}" == "--sanitize-all" ]]; then
  shift
  trap finish EXIT
  sanitize_all "$@"
  exit
fi
stress_runs=""
if [[ "${1:-}" == "--stress" ]]; then
  if [[ ! "${2:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/test.sh --stress <runs> [ctest arguments]" >&2
    exit 2
  fi
  stress_runs="$2"
  shift 2
fi
trap finish EXIT
begin_phase configure
configure
end_phase
if [[ -z "$stress_runs" && $# -eq 0 ]]; then
  start_sanitizer_checks
fi
begin_phase build
if ! build_all; then
  [[ -n "$sanitizer_pid" ]] && stop_sanitizer_checks
  exit 1
fi
end_phase
begin_phase tests
start_display_pool "$jobs"
if [[ -n "$stress_runs" ]]; then
  stress "$stress_runs" "$@"
else
  run_ctest "$@"
  end_phase
  if [[ -n "$sanitizer_pid" ]]; then
    finish_sanitizer_checks
  fi
fi
