// Runs the benchmarks and prints each figure beside its floor:
//   korvel_benchmarks [--test-host PATH --cartridge PATH [--seconds N]] [Google Benchmark flags]
// The headless run is measured only when the test host and a cartridge it accepts are given.
//   korvel_benchmarks --fixed-waits N
// only waits as the runtime's fixed-period threads do for N seconds: the headless run's floor.
//   korvel_benchmarks --clear-and-present N [--paced]
// only clears and presents a 1280 x 720 window for N seconds, with --paced once a VI tick:
// the windowed frame's floors.
// The windowed frame is measured when the test host is given and an X display is in DISPLAY.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "audio_frame.h"
#include "audio_microcode.h"
#include "audio_vector_unit.h"
#include "display_list_walk.h"
#include "floors.h"
#include "headless_run.h"
#include "synth_frame.h"
#include "thread_handoff.h"
#include "windowed_frame.h"

namespace {

// Keeps every benchmark's time per iteration while the console reporter prints them.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // The library calls this with finished runs. Each time is filed under the run's full name, so
    // when a benchmark is repeated under one name the last repetition stays. The adjusted times
    // come in the benchmark's own time unit: the maps hold nanoseconds as long as the benchmarks
    // keep the library's default unit. A run without iterations has no time per iteration and is
    // left out.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
                cpu_nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        // The base class does the printing; without this call the console would show no results.
        ConsoleReporter::ReportRuns(runs);
    }
    // Wall time per iteration. The key is the full name with its arguments and suffixes, such as
    // BM_RunHook/3.
    std::map<std::string, double> nanoseconds;
    // Processor time per iteration under the same keys, for the figures where the work of other
    // threads or the waiting would blur the wall time.
    std::map<std::string, double> cpu_nanoseconds;
};

// An empty path means that the option was not given, which main checks before it starts the test
// host.
struct Options {
    std::string test_host;
    std::string cartridge;
    int seconds = 5;
};

// Takes this program's own options out of argv, leaving Google Benchmark's.
Options take_options(int& argc, char** argv) {
    // Packs the arguments it doesn't know to the front of argv and shortens argc through the
    // reference. With "--seconds 3 --benchmark_filter=X" the filter moves from place 3 to place 1
    // and argc falls from 4 to 2.
    Options options;
    // Place 0 is the program's name and stays.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // An option counts only with a value after it; as the last argument it is left in argv
        // like any unknown one.
        if (argument == "--test-host" && i + 1 < argc) {
            options.test_host = argv[++i];
        } else if (argument == "--cartridge" && i + 1 < argc) {
            options.cartridge = argv[++i];
        } else if (argument == "--seconds" && i + 1 < argc) {
            // Text that is no number gives 0 seconds here, not the default of 5.
            options.seconds = std::atoi(argv[++i]);
        } else {
            // The write place never passes the read place, so no argument is overwritten before it
            // has been read.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // The two waiting and presenting modes are settled before the library sees the arguments; each
    // runs alone, and its result becomes the exit code. The argument count has to match exactly,
    // so with a further argument this mode is not entered.
    if (argc == 3 && std::string(argv[1]) == "--fixed-waits") {
        return korvel_bench::run_fixed_waits(std::atoi(argv[2]));
    }
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--clear-and-present") {
        const bool paced = argc == 4 && std::string(argv[3]) == "--paced";
        // A fourth argument other than --paced ends the program with code 2 rather than starting
        // an unpaced run under a mistyped option.
        if (argc == 4 && !paced) {
            std::fprintf(stderr, "unknown option %s\n", argv[3]);
            return 2;
        }
        return korvel_bench::run_clear_and_present(std::atoi(argv[2]), paced);
    }
    // Taken out first, so that the library is handed only the arguments that are left for it.
    Options options = take_options(argc, argv);
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    // Runs everything the filter lets through. The comparisons below only read what the reporter
    // has collected, so they have to come after it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark and its floor, when both ran (a filter may leave them out).
    auto compare_runs = [&](const char* figure, const char* benchmark, const char* floor, const char* floor_benchmark) {
        // find leaves the maps as they are; the [] operator would enter a missing benchmark with 0
        // ns and make it look measured.
        auto value = reporter.nanoseconds.find(benchmark);
        auto floor_value = reporter.nanoseconds.find(floor_benchmark);
        if (value != reporter.nanoseconds.end() && floor_value != reporter.nanoseconds.end()) {
            korvel_bench::compare(figure, value->second, floor, floor_value->second);
        }
    };
    // The same for benchmarks whose iteration runs several operations, per operation.
    auto compare_per_operation = [&](const char* figure, const char* benchmark, const char* floor,
                                     const char* floor_benchmark, double operations) {
        auto value = reporter.nanoseconds.find(benchmark);
        auto floor_value = reporter.nanoseconds.find(floor_benchmark);
        if (value != reporter.nanoseconds.end() && floor_value != reporter.nanoseconds.end()) {
            // Both times are divided by the same count, so their ratio stays and only the size of
            // the figures changes: 800 and 1600 ns with 100 operations become 8 and 16 ns. The
            // count has to be that of one iteration in both benchmarks.
            korvel_bench::compare(figure, value->second / operations, floor, floor_value->second / operations);
        }
    };
    // In this and the following calls the names have to match the registered ones letter for
    // letter. A name that matches nothing raises no error: its comparison is just left out.
    compare_runs("function lookup, random order (ns)", "BM_LookupRandom", "direct array, random order (ns)",
                 "BM_DirectArrayRandom");
    compare_runs("function lookup, chained (ns)", "BM_LookupChained", "direct array, chained (ns)",
                 "BM_DirectArrayChained");
    // The library adds the argument to the name, here 3 for the three callbacks, and both sides
    // have to carry the same one.
    compare_runs("hook call with three callbacks (ns)", "BM_RunHook/3",
                 "the three callbacks called directly, registers restored after each (ns)",
                 "BM_DirectCallbacksWithRestore/3");
    // Both go through the same list of 4096 calls in the same order, so the difference is the
    // lookup and not the addresses.
    compare_runs("recompiler call-target lookup (ns)", "BM_JalTargetLookup", "hash map find of the address (ns)",
                 "BM_JalTargetPlainMapFind");
    compare_runs("decoding and analysing a function of 1024 words (ns)", "BM_FunctionDecodeAndAnalysis",
                 "byte swap and sum of its words (ns)", "BM_FunctionWordsSwapAndSum");
    // The decoding and analysis, the measured figure of the comparison above, is the floor here.
    // One run serves both, and a filter that leaves it out drops both comparisons.
    compare_runs("translating that function, operations counted (ns)", "BM_FunctionTranslation",
                 "its decoding and analysis alone (ns)", "BM_FunctionDecodeAndAnalysis");
    // Both times are for the whole corpus, not for one instruction. The instruction rate is in the
    // console output, from the item counts.
    compare_runs("live recompilation of the corpus into executable code (ns)", "BM_LiveRecompileToExecutableCode",
                 "decoding the same words alone (ns)", "BM_LiveCorpusDecodeOnly");
    // Here the second figure is the full recompilation, so it should be the larger one. The
    // distance between the two is the cost of generating the code: 60 beside 100 would put it at
    // 40.
    compare_runs("the same translation without generating the code (ns)", "BM_LiveTranslateWithoutGenerating",
                 "with the code generated (ns)", "BM_LiveRecompileToExecutableCode");
    compare_runs("display-list append (ns)", "BM_AppendCommand", "unchecked append (ns)", "BM_AppendUnchecked");
    compare_runs("lights of one lit model (ns)", "BM_ModelLights", "the same work on host floats and arrays (ns)",
                 "BM_ModelLightsFloor");
    compare_runs("frustum test of a view (ns)", "BM_FrustumTest", "the comparisons on host floats (ns)",
                 "BM_FrustumTestFloor");
    compare_runs("box visibility test against a view's frustum (ns)", "BM_BoxVisibility",
                 "eight corners against six planes on host floats (ns)", "BM_BoxVisibilityFloor");
    compare_runs("model matrix from angles, scales and position (ns)", "BM_ModelMatrix",
                 "the rotation from host sine and cosine (ns)", "BM_ModelMatrixFloor");
    compare_runs("one unit's clip advanced and 21 parts posed (ns)", "BM_SkeletonPose",
                 "21 quaternion matrices and parent products on host floats (ns)", "BM_SkeletonPoseFloor");
    compare_runs("4x4 float matrix product (ns)", "BM_MatrixProduct", "the product on host arrays (ns)",
                 "BM_MatrixProductFloor");
    compare_runs("bounds walk of a cell list, 16 sections of 32 vertices (ns)", "BM_BoundsWalk",
                 "the same boxes from host arrays (ns)", "BM_BoundsWalkFloor");
    compare_runs("first-hit segment query over a cell list, 160 triangles missed (ns)", "BM_SegmentFirstHit",
                 "the same plane tests on host arrays (ns)", "BM_SegmentFirstHitFloor");
    compare_runs("ground height over a cell list, 160 triangles beside the point (ns)", "BM_GroundHeight",
                 "the same edge tests on host arrays (ns)", "BM_GroundHeightFloor");
    compare_runs("three collision probes over a cell list of 160 triangles (ns)", "BM_ProbeRun",
                 "the same inverses, probe moves, planes and tests on host arrays (ns)", "BM_ProbeRunFloor");
    // One measurement is set beside two floors, this one with the byte swap and the next a bare
    // copy, which shows how much of the distance is the swapping. Several pairs below do the same.
    compare_runs("framebuffer store into console memory, 320 x 240 x 16-bit (ns)", "BM_StoreConsoleBytes",
                 "its words byte-swapped by a plain loop (ns)", "BM_SwapImageWords");
    compare_runs("framebuffer store into console memory, 320 x 240 x 16-bit (ns)", "BM_StoreConsoleBytes",
                 "plain copy of the image (ns)", "BM_CopyImage");
    compare_runs("framebuffer pair preparation, 512 draw calls (ns)", "BM_PrepareFramebufferPair",
                 "their instructions, indices and list written plainly (ns)", "BM_PrepareInstructionsPlainly");
    compare_runs("framebuffer pair preparation, 512 draw calls (ns)", "BM_PrepareFramebufferPair",
                 "copying 512 instructions (ns)", "BM_CopyInstructions");
    // Set beside the same plain writing as the full preparation above, so that the two results can
    // be compared and the share of the shader lookup seen.
    compare_runs("the same with uber shaders only, no shader lookup (ns)", "BM_PrepareFramebufferPairUbershadersOnly",
                 "their instructions, indices and list written plainly (ns)", "BM_PrepareInstructionsPlainly");
    // The floor is given a digest that is ready, so the distance includes whatever the lookup
    // spends on making one from its key.
    compare_runs("render target lookup by framebuffer key (ns)", "BM_RenderTargetLookup",
                 "hash map lookup of a precomputed digest (ns)", "BM_DigestMapLookup");
    compare_runs("raster shader lookup by draw description (ns)", "BM_RasterShaderLookup",
                 "hash map lookup of a precomputed digest (ns)", "BM_ShaderDigestMapLookup");
    compare_runs("every index of a set of 11 descriptors and 8192 boundless textures located (ns)",
                 "BM_DescriptorPlacementLocate", "the same offsets read from an array (ns)", "BM_PlainOffsetArray");
    // Here the second figure is the same work done another way, not a lower bound, so the first
    // shows what keeping the arrays saves.
    compare_runs("root-signature description of a three-set layout, kept scratch arrays (ns)",
                 "BM_RootSignatureInKeptScratch", "the same in fresh arrays (ns)", "BM_RootSignatureInFreshScratch");
    compare_runs("raster programs: a frame of 4096 textured triangles, two levels filtered (ns)",
                 "BM_RasterFrameTextured", "the same frame untextured (ns)", "BM_RasterFrameUntextured");
    // The passes on the machine's Vulkan driver (the video-interface pass each windowed frame
    // draws, the write-back of render to RAM), by wall time and by the processor time of the
    // whole process (the driver's rasteriser and compute threads included).
    auto compare_processor_time = [&](const char* figure, const char* benchmark, const char* floor,
                                      const char* floor_benchmark) {
        // Works like compare_runs but reads the processor times, so a pass whose work runs on the
        // driver's threads is charged for all of them and not only for the time until it is done.
        auto value = reporter.cpu_nanoseconds.find(benchmark);
        auto floor_value = reporter.cpu_nanoseconds.find(floor_benchmark);
        if (value != reporter.cpu_nanoseconds.end() && floor_value != reporter.cpu_nanoseconds.end()) {
            korvel_bench::compare(figure, value->second, floor, floor_value->second);
        }
    };
    // The library adds /process_time and /real_time to the names of benchmarks that measure the
    // whole process and report wall time. They belong to the key, so changing those settings where
    // the benchmark is registered changes the names needed here.
    const char* linearPass = "BM_VideoInterfacePass/linear/process_time/real_time";
    const char* nearestPass = "BM_VideoInterfacePass/nearest/process_time/real_time";
    const char* clearOnly = "BM_VideoInterfacePass/clear_only/process_time/real_time";
    // The linear pass is set beside the nearest one to show what the filtering adds, and beside
    // the clear alone to show what the whole draw adds. Wall time comes first, processor time
    // after it.
    compare_runs("video-interface pass, 428 x 240 to 1280 x 720, linear record (ns)", linearPass,
                 "the same pass, nearest record (ns)", nearestPass);
    compare_runs("video-interface pass, 428 x 240 to 1280 x 720, linear record (ns)", linearPass,
                 "the 1280 x 720 target cleared alone (ns)", clearOnly);
    compare_processor_time("video-interface pass, linear record, processor time (ns)", linearPass,
                           "the same pass, nearest record, processor time (ns)", nearestPass);
    compare_processor_time("video-interface pass, linear record, processor time (ns)", linearPass,
                           "the target cleared alone, processor time (ns)", clearOnly);
    // This floor has a processor-time comparison only, unlike the nearest pass and the clear.
    compare_processor_time("video-interface pass, linear record, processor time (ns)", linearPass,
                           "the texture copy over the same pixels, processor time (ns)",
                           "BM_VideoInterfacePass/texel_copy/process_time/real_time");
    // Render to RAM's colour write-back of each display list, by the process's processor time.
    compare_processor_time("colour write-back pass, 320 x 240 to 16-bit words, magic square, processor time (ns)",
                           "BM_FramebufferWriteBack/magic_square/process_time/real_time",
                           "the same groups of the empty program, processor time (ns)",
                           "BM_FramebufferWriteBack/empty_groups/process_time/real_time");
    // Uses the same empty program as the magic square above, so the two dithers can be compared
    // with each other through their common floor.
    compare_processor_time("colour write-back pass, noise dither, processor time (ns)",
                           "BM_FramebufferWriteBack/noise/process_time/real_time",
                           "the same groups of the empty program, processor time (ns)",
                           "BM_FramebufferWriteBack/empty_groups/process_time/real_time");
    compare_runs("framebuffer RAM hash, 320 x 240 x 16-bit (ns)", "BM_HashTrackedRam", "XXH3 of the image (ns)",
                 "BM_HashImage");
    compare_runs("TMEM region lookup among 8 regions (ns)", "BM_FindTmemRegion", "plain scan of 8 ranges (ns)",
                 "BM_ScanRanges");
    // Gets the whole map of processor times and looks up its own entries, so it needs no names
    // from here.
    korvel_bench::compare_display_list_walk(reporter.cpu_nanoseconds);
    compare_runs("draw calls of a frame through the State, 2048 calls (ns)", "BM_StateDrawCalls",
                 "appending 2048 ready draw calls (ns)", "BM_AppendDrawCalls");
    compare_runs("vertex loads of a frame through the signal processor, 8192 vertices (ns)", "BM_RSPLoadVertices",
                 "copying and transforming their positions (ns)", "BM_TransformVerticesFloor");
    compare_runs("triangles of a frame through the signal processor, 8192 triangles (ns)", "BM_RSPTriangles",
                 "appending their indices and bounding the facing ones (ns)", "BM_TriangleBoundsFloor");
    // The first floor hashes the tile's bytes as they are, the second gathers the rows before
    // hashing. Together they separate the cost of the hash from that of collecting its input.
    compare_runs("texture hash of a 32 x 32 RGBA16 tile row by row (ns)", "BM_HashTMEMRows",
                 "XXH3 of its 2048 texel bytes (ns)", "BM_HashRowBytes");
    compare_runs("texture hash of a 32 x 32 RGBA16 tile row by row (ns)", "BM_HashTMEMRows",
                 "its rows gathered, then XXH3 of them (ns)", "BM_HashGatheredRowBytes");
    compare_runs("texture hash of a 32 x 32 CI8 tile with its used palette entries (ns)", "BM_HashTMEMPalette",
                 "XXH3 of its texels and the whole palette (ns)", "BM_HashPaletteBytes");
    compare_runs("texture hash of a 32 x 32 CI8 tile with its used palette entries (ns)", "BM_HashTMEMPalette",
                 "a flag per texel for its entry, then XXH3 of the same bytes (ns)", "BM_HashMarkedPaletteBytes");
    // Three floors for one figure: a swap word by word, a shuffle of 32 bytes a step, and a copy
    // that leaves the byte order alone.
    compare_runs("TMEM load replay of a 32 x 32 RGBA16 tile (ns)", "BM_ReplayTileLoad",
                 "its rows' words byte-swapped into place (ns)", "BM_SwapTileRowWords");
    compare_runs("TMEM load replay of a 32 x 32 RGBA16 tile (ns)", "BM_ReplayTileLoad",
                 "its rows byte-shuffled into place, 32 bytes a step (ns)", "BM_ShuffleTileRows");
    compare_runs("TMEM load replay of a 32 x 32 RGBA16 tile (ns)", "BM_ReplayTileLoad", "plain copy of its rows (ns)",
                 "BM_CopyTileRowsMemcpy");
    compare_runs("object update and draw walks of a frame, 500 objects (ns)", "BM_ObjectFrameWalks",
                 "host list walks with direct calls (ns)", "BM_HostListWalks");
    // The floor keeps the walk and empties the steps, so the distance is the work of the script
    // steps themselves.
    compare_runs("a frame of 100 effect objects with four script steps each (ns)", "BM_EffectObjectsFrame",
                 "the same walk with steps that do nothing (ns)", "BM_EffectObjectsFrameWithEmptySteps");
    compare_runs("a screen of text, 20 lines of 32 characters (ns)", "BM_PrintTextScreen",
                 "the glyph commands written by a host loop (ns)", "BM_WriteGlyphCommands");
    compare_runs("a frame of the single view's HUD, an aiming player (ns)", "BM_HudFrame",
                 "its commands stored by a host loop (ns)", "BM_AppendHudCommands");
    // An iteration runs a whole batch of operations, so the times are divided by the count from
    // the header. It has to change together with the batch that the benchmark runs.
    compare_per_operation("audio vector unit, multiply-accumulate family, per operation (ns)",
                          "BM_AudioVectorMultiplyFamily", "the scalar 48-bit model, same operations and lanes (ns)",
                          "BM_AudioVectorMultiplyFamilyModel", korvel_bench::audio_vector_multiply_operations);
    compare_per_operation("audio vector unit, loads, per operation (ns)", "BM_AudioVectorLoads",
                          "the scalar model, same loads (ns)", "BM_AudioVectorLoadsModel",
                          korvel_bench::audio_vector_load_operations);
    compare_per_operation("audio vector unit, stores, per operation (ns)", "BM_AudioVectorStores",
                          "the scalar model, same stores (ns)", "BM_AudioVectorStoresModel",
                          korvel_bench::audio_vector_store_operations);
    // Also works on processor times and picks its own entries from the map.
    korvel_bench::compare_audio_task(reporter.cpu_nanoseconds);
    // The second figure is a constant and not a benchmark: the time the frame takes to play, 552 /
    // 22,050 s or about 25.03 ms. It is a budget to stay under rather than a least cost. The
    // iterator is needed only here, so it lives in the if.
    if (auto list = reporter.nanoseconds.find("BM_SynthFrameList"); list != reporter.nanoseconds.end()) {
        korvel_bench::compare("synthesizer frame list, 40 voices, 552 samples (ns)", list->second,
                              "the frame's playing time, 552 samples at 22,050 Hz (ns)",
                              korvel_bench::audio_frame_playing_time_ns);
    }
    // Kept outside the if, unlike the one above, because the goal printed at the end needs it
    // again. The map doesn't change after the benchmarks have run, so the iterator stays valid.
    auto list_and_task = reporter.nanoseconds.find("BM_SynthFrameListAndTask");
    if (list_and_task != reporter.nanoseconds.end()) {
        korvel_bench::compare("synthesizer frame list and its audio task (ns)", list_and_task->second,
                              "the frame's playing time, 552 samples at 22,050 Hz (ns)",
                              korvel_bench::audio_frame_playing_time_ns);
    }
    // Kept for its goal line at the end as well.
    auto audio_frame = reporter.nanoseconds.find("BM_AudioFrame");
    if (audio_frame != reporter.nanoseconds.end()) {
        korvel_bench::compare("audio frame: player ticks, 40-channel list and its audio task (ns)", audio_frame->second,
                              "the frame's playing time, 552 samples at 22,050 Hz (ns)",
                              korvel_bench::audio_frame_playing_time_ns);
    }

    // Measured outside the library, so a benchmark filter doesn't leave it out.
    korvel_bench::measure_thread_handoffs();
    // Both paths are needed: with either one missing, neither the headless run nor the windowed
    // frames are measured. The number of seconds applies to the headless run only.
    if (!options.test_host.empty() && !options.cartridge.empty()) {
        korvel_bench::measure_headless_run(options.test_host, options.cartridge, options.seconds);
        korvel_bench::measure_windowed_frames(options.test_host, options.cartridge);
    }
    // Comes after the last measurement, so that the comparisons stand together below the library's
    // own output.
    korvel_bench::print_comparisons();
    // The goal is printed only when its benchmark ran; otherwise the iterator is the end of the
    // map and must not be read.
    if (list_and_task != reporter.nanoseconds.end()) {
        korvel_bench::print_synth_frame_goal(list_and_task->second);
    }
    if (audio_frame != reporter.nanoseconds.end()) {
        korvel_bench::print_audio_frame_goal(audio_frame->second);
    }
    // These two are called even when a filter has left their benchmarks out, so they have to cope
    // with missing figures themselves.
    korvel_bench::print_audio_task_goal(reporter.cpu_nanoseconds);
    korvel_bench::print_display_list_walk_goal();
    benchmark::Shutdown();
    // The exit code is 0 whatever the figures are. A script that wants to react to a missed goal
    // has to read the output.
    return 0;
}
