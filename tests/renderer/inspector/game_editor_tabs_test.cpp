// The game editor's Textures and Render tabs and its antialiasing choices: real packs (folders
// and a zip archive) loaded into a texture cache on the recording backend through a scripted
// file dialog, dialogs that are cancelled or cannot be shown, texture dumping, the tabs' texts as
// ImGui logs what it draws, and the frametime plot's lines in the draw list.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imgui_frame.h"
#include "replacement_pack_fixture.h"
#include "support/child_process.h"
#include "support/scripted_file_dialog.h"
#include "ulvo/application_window.h"
#include "ulvo/file_dialog.h"
#include "ulvo/game_editor.h"
#include "ulvo/game_editor_render.h"
#include "ulvo/game_editor_textures.h"
#include "ulvo/profiling_timer.h"
#include "zip_builder.h"

namespace game_editor_tabs_test {

namespace {

using Kind = Ulvo::FileDialog::Kind;
using Ulvo::ReplacementOperation;

// An empty part counts as contained, because find returns 0 for it.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A host that only answers what the tabs ask.
class TabHost final : public Ulvo::GameEditorHost {
public:
    std::recursive_mutex& inspectorMutex() override {
        return mutex;
    }
    // The tests call the tabs' draw functions directly inside their own ImGui frame, so there is
    // no inspector to hand out.
    Ulvo::Inspector* inspector() override {
        return nullptr;
    }
    bool takeInspectorCreated() override {
        return false;
    }
    void updateMultisampling() override {}
    Ulvo::UserConfiguration::GraphicsAPI runningGraphicsAPI() const override {
        return Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    }
    std::atomic<bool>* ubershadersOnlyFlag() override {
        return &ubershadersOnly;
    }
    std::atomic<bool>* viewUbershadersFlag() override {
        return &viewUbershaders;
    }
    Ulvo::FileDialog* fileDialog() override {
        return &dialog;
    }
    // Returned by value, so a test has to fill timers before it draws. The entries point to timers
    // that the test itself owns and must keep alive while the tab is drawn.
    Ulvo::WorkerTimers workerTimers() override {
        return timers;
    }

    std::recursive_mutex mutex;
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> viewUbershaders{false};
    test_support::ScriptedFileDialog dialog;
    Ulvo::WorkerTimers timers;
};

// Runs the tab's functions on the cache of the base fixture. The pointers from targets() lead to
// the members here, so whatever a load or a dump button changes can be read back from cache_,
// dumpPath and dumpedHashes afterwards.
class TexturesTab : public replacement_packs::PackTest {
protected:
    // A folder pack with one entry; its default operation as given.
    std::filesystem::path folderPack(const std::string& name,
                                     ReplacementOperation defaultOperation = ReplacementOperation::Stream) {
        // Folder packs hold hash 0x1111 and archive packs 0x2222, so hasReplacement tells which
        // kind of pack was loaded.
        Ulvo::ReplacementDatabase database = replacement_packs::database({{0x1111, "a.png"}});
        database.configuration.defaultOperation = defaultOperation;
        return writePack(name, &database, {{"a.png", replacement_packs::solidPng(4, 4)}});
    }

    // A zip archive pack (".uvz") with the same entry.
    std::filesystem::path archivePack(const std::string& fileName) {
        const Ulvo::ReplacementDatabase database = replacement_packs::database({{0x2222, "b.png"}});
        // Bytes is declared further down in the class, which works because a member function's
        // body sees the whole class.
        const Bytes png = replacement_packs::solidPng(4, 4);
        // The database is serialised to ulvo.json at the root of the archive, beside the image its
        // entry names. The PNG is turned into a string from its iterator range, which keeps the
        // zero bytes that a conversion from a C string would stop at.
        const test_zip::Archive archive = test_zip::buildZip(
            {{"ulvo.json", nlohmann::json(database).dump()}, {"b.png", std::string(png.begin(), png.end())}});
        const std::filesystem::path path = folder_.path() / fileName;
        writeFile(path, archive.bytes);
        return path;
    }

    // Built anew on each call, so a test can change one pointer in its own copy, such as the
    // dialog, without touching the host.
    Ulvo::TextureTabTargets targets() {
        return {cache_.get(), &host.dialog, &dumpPath, &dumpedHashes};
    }

    // Asks the cache rather than the dialog, so it gives what was really loaded, in load order.
    std::vector<std::filesystem::path> loadedPaths() {
        return Ulvo::loadedPacks(*cache_).paths;
    }

    // Draws the tab once and returns the text ImGui logged. Labels come out as plain substrings,
    // so callers search the result instead of comparing it whole.
    std::string tabText() {
        return imgui.text([&] {
            Ulvo::drawTexturesTab(targets());
        });
    }

    using Bytes = replacement_files::Bytes;

    TabHost host;
    std::filesystem::path dumpPath;
    std::set<uint64_t> dumpedHashes;
    ImGuiFrame imgui;
};

// Every button's dialog, cancelled, leaves the loaded pack, the dump folder and the dumped
// hashes as they were; without a dialog nothing is asked at all.
TEST_F(TexturesTab, CancelledOrMissingDialogsChangeNothing) {
    const std::filesystem::path pack = folderPack("loaded");
    ASSERT_TRUE(load({pack}));
    // The folder and the hashes start out filled, so that a button which cleared them on a cancel
    // would be noticed.
    dumpPath = "/dumps";
    dumpedHashes = {1, 2};
    struct Case {
        const char* button;
        // A std::function returning void drops the result, so the loaders that report a bool fit
        // into the same table as the dumping button.
        std::function<void(const Ulvo::TextureTabTargets&)> press;
        Kind kind;
    };
    const Case cases[] = {
        {"Load pack", Ulvo::loadPackFromDialog, Kind::Open},
        {"Load directory", Ulvo::loadDirectoryFromDialog, Kind::Directory},
        {"Load packs", Ulvo::loadPacksFromDialogs, Kind::Open},
        {"Load directories", Ulvo::loadDirectoriesFromDialogs, Kind::Directory},
        {"Start dumping textures", Ulvo::startDumpingFromDialog, Kind::Directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // No answers are scripted in this test, so each request ends as a cancel. Clearing the
        // requests makes the count below belong to this button alone; the repeating loaders stop
        // after one request too, since the first one is already cancelled.
        host.dialog.requests.clear();
        c.press(targets());
        // An assertion rather than an expectation, because the next lines read requests[0].
        ASSERT_EQ(host.dialog.requests.size(), 1u);
        EXPECT_EQ(host.dialog.requests[0].kind, c.kind);
        EXPECT_TRUE(host.dialog.requests[0].openMeanwhile);

        Ulvo::TextureTabTargets withoutDialog = targets();
        // Only the dialog is taken out of the copy. The cache and the dump pointers stay, so a
        // change made without a dialog would still show in the three checks below.
        withoutDialog.fileDialog = nullptr;
        c.press(withoutDialog);

        EXPECT_EQ(loadedPaths(), std::vector<std::filesystem::path>{pack});
        EXPECT_EQ(dumpPath, "/dumps");
        EXPECT_EQ(dumpedHashes, (std::set<uint64_t>{1, 2}));
    }
}

// The desktop's dialog without a display cannot be shown: it answers as a cancel.
TEST_F(TexturesTab, ADialogThatCannotBeShownChangesNothing) {
    // unsetenv changes the environment of the whole process, so the case runs in a child process
    // and the other tests keep their display variables. The outcome comes back as printed text and
    // an exit status, which is why the child prints what the parent then compares.
    const test_support::ChildOutcome child = test_support::run_in_child([this] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::unique_ptr<Ulvo::FileDialog> desktop = Ulvo::createDesktopFileDialog();
        Ulvo::TextureTabTargets failing = targets();
        failing.fileDialog = desktop.get();
        // Filled before the button is pressed, so the printed path shows that the failed dialog
        // did not empty or replace it.
        dumpPath = "/dumps";
        Ulvo::startDumpingFromDialog(failing);
        const bool loaded = Ulvo::loadDirectoryFromDialog(failing);
        std::printf("loaded %d dump %s\n", loaded, dumpPath.c_str());
    });
    EXPECT_EQ(child.exit_status, 0) << child.err;
    EXPECT_EQ(child.out, "loaded 0 dump /dumps\n") << child.err;
    EXPECT_TRUE(loadedPaths().empty());
}

TEST_F(TexturesTab, LoadPackOffersUvzArchivesAndLoadsTheChosenOne) {
    const std::filesystem::path archive = archivePack("pack.uvz");
    // One answer is enough, because this button asks once. The repeating loaders would go on to a
    // second request.
    host.dialog.answers = {archive};
    EXPECT_TRUE(Ulvo::loadPackFromDialog(targets()));
    ASSERT_EQ(host.dialog.requests.size(), 1u);
    EXPECT_EQ(host.dialog.requests[0].kind, Kind::Open);
    // The extension in the filter is written without its dot.
    EXPECT_EQ(host.dialog.requests[0].filters, (std::vector<Ulvo::FileFilter>{{"UVZ Files", "uvz"}}));
    EXPECT_EQ(loadedPaths(), std::vector<std::filesystem::path>{archive});
    EXPECT_TRUE(cache_->hasReplacement(0x2222));
    EXPECT_FALSE(Ulvo::loadedPacks(*cache_).editable) << "an archive is not editable";
}

// "Load packs" and "Load directories" ask until the dialog is cancelled and load every choice
// together; one folder alone is the editable pack.
TEST_F(TexturesTab, MultiLoadsAskUntilCancelledAndLoadEveryChoiceTogether) {
    const std::filesystem::path first = folderPack("first");
    const std::filesystem::path second = folderPack("second");
    const std::filesystem::path archive = archivePack("third.uvz");
    struct Case {
        const char* button;
        std::function<bool(const Ulvo::TextureTabTargets&)> press;
        std::vector<std::filesystem::path> choices;
        Kind kind;
        // True only for the cases that end with a single folder: two folders, or an archive
        // together with a folder, are not editable.
        bool editable;
    };
    // In the second case the archive comes before the folder, so comparing the paths also checks
    // that the order of the choices is kept and not sorted.
    const Case cases[] = {
        {"Load directories", Ulvo::loadDirectoriesFromDialogs, {first, second}, Kind::Directory, false},
        {"Load packs", Ulvo::loadPacksFromDialogs, {archive, first}, Kind::Open, false},
        {"Load directories, one", Ulvo::loadDirectoriesFromDialogs, {second}, Kind::Directory, true},
        {"Load directory", Ulvo::loadDirectoryFromDialog, {first}, Kind::Directory, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        host.dialog.requests.clear();
        // The dialog hands out these answers in turn and cancels once they run out, and that
        // cancel is what ends a repeating loader.
        host.dialog.answers.assign(c.choices.begin(), c.choices.end());
        EXPECT_TRUE(c.press(targets()));
        // The repeating buttons need one request more than there are choices, for the final
        // cancel: two folders give 3 requests and one folder gives 2, while "Load directory" stops
        // after its single request.
        const bool repeats = std::string(c.button) != "Load directory";
        EXPECT_EQ(host.dialog.requests.size(), c.choices.size() + (repeats ? 1 : 0)) << "asked until cancelled";
        for (const auto& request : host.dialog.requests) {
            EXPECT_EQ(request.kind, c.kind);
        }
        // The cases share one cache, so equality with exactly this case's choices also shows that
        // a load replaces the packs of the case before it.
        const Ulvo::LoadedPacks packs = Ulvo::loadedPacks(*cache_);
        EXPECT_EQ(packs.paths, c.choices);
        EXPECT_EQ(packs.editable, c.editable);
    }
}

TEST_F(TexturesTab, AFolderWhoseNameIsNotUTF8IsLoadedAndListed) {
    // The bytes ff and fe never occur in valid UTF-8, while c3 a9 is a proper two-byte character.
    // The name therefore mixes bytes that have to be replaced in the text with some that have to
    // survive.
    const std::filesystem::path pack = folderPack("pack\xff\xfe-\xc3\xa9");
    // Makes sure the file system took the name as given; otherwise the checks below would say
    // nothing about such names.
    ASSERT_TRUE(std::filesystem::is_directory(pack));
    host.dialog.answers = {pack};
    EXPECT_NO_THROW(EXPECT_TRUE(Ulvo::loadDirectoryFromDialog(targets())));
    // The path is compared with its raw bytes. Replacement characters belong only in the listed
    // text, because a path altered that way would no longer name the folder.
    EXPECT_EQ(loadedPaths(), std::vector<std::filesystem::path>{pack});
    EXPECT_TRUE(cache_->hasReplacement(0x1111));
    // Declared outside the macro, because EXPECT_NO_THROW wraps its statement in a block of its
    // own and the text is needed after it.
    std::string text;
    EXPECT_NO_THROW(text = tabText());
    // The two invalid bytes become two replacement characters of three bytes each, and the hyphen
    // and the accented letter stay as they are.
    const std::string listed =
        "Texture replacement path: " + Ulvo::utf8PathText(folder_.path()) + "/pack\xEF\xBF\xBD\xEF\xBF\xBD-\xc3\xa9";
    EXPECT_TRUE(contains(text, listed)) << text;
}

// Replacement goes byte by byte and not once per broken sequence: the three bytes of the surrogate
// give three replacement characters, and the two bytes left of the cut sequence give two.
TEST(TexturesTabText, PathsAreListedAsUTF8WithEveryInvalidByteReplaced) {
    // These three bytes are U+FFFD, the replacement character, in UTF-8.
    const std::string replaced = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The third input is split into two literals because b is a hexadecimal digit: written in one
    // piece, it would be read as part of the escape before it.
    const Case cases[] = {
        {"/packs/plain", "/packs/plain"},
        {"/caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", "/caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80"},  // é € 😀
        {"a\xff"
         "b",
         "a" + replaced + "b"},
        {"\x80z", replaced + "z"},                                        // a stray continuation byte
        {"\xc0\xaf", replaced + replaced},                                // an overlong '/'
        {"\xed\xa0\x80", replaced + replaced + replaced},                 // a surrogate
        {"\xf4\x90\x80\x80", replaced + replaced + replaced + replaced},  // above U+10FFFF
        {"end\xe2\x82", "end" + replaced + replaced},                     // a cut sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ulvo::utf8PathText(c.bytes), c.text);
    }
}

TEST_F(TexturesTab, StartDumpingStoresTheFolderAndEmptiesTheDumpedSetStopEmptiesTheFolder) {
    // The set starts with entries, so the check that it is empty after the start means something.
    // With it emptied, textures dumped in an earlier run are not taken as already present in the
    // new folder.
    dumpedHashes = {7, 8};
    // The button's label follows dumpPath: an empty path offers the start, a filled one offers the
    // stop.
    EXPECT_TRUE(contains(tabText(), "Start dumping textures"));
    host.dialog.answers = {folder_.path() / "dumps"};
    Ulvo::startDumpingFromDialog(targets());
    EXPECT_EQ(dumpPath, folder_.path() / "dumps");
    EXPECT_TRUE(dumpedHashes.empty());
    const std::string dumping = tabText();
    EXPECT_TRUE(contains(dumping, "Stop dumping textures"));
    // The stop button takes the place of the start button and is not drawn in addition to it.
    EXPECT_FALSE(contains(dumping, "Start dumping textures"));

    // Stopping needs no dialog. Clearing the path is what ends the dumping, and the label drawn
    // next goes back to the start.
    Ulvo::stopDumping(targets());
    EXPECT_TRUE(dumpPath.empty());
    EXPECT_TRUE(contains(tabText(), "Start dumping textures"));
}

// What the tab shows follows what is loaded: the defaults and "Remove unused entries" only for
// one folder, the performance warning for a default other than Stream, "Unload textures"
// whenever a pack is loaded.
TEST_F(TexturesTab, TheTabsTextsFollowTheLoadedPacks) {
    const std::string warning = "Operation modes other than 'Stream' are not good for performance.";
    const std::string careful = "Only set this if you know what you're doing!";
    const std::string notEditable = "Properties can only be edited when loading a texture pack as a single directory.";
    const std::filesystem::path streamed = folderPack("streamed");
    const std::filesystem::path stalled = folderPack("stalled", ReplacementOperation::Stall);
    struct Case {
        const char* name;
        std::vector<std::filesystem::path> packs;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // The cases run in order on one cache. The third differs from the second only in the pack's
    // default operation, and that alone brings up the performance warning; the fourth loads both
    // folders, which swaps the editable properties for the notice and hides the removal button.
    const Case cases[] = {
        {"nothing loaded",
         {},
         {"Load pack", "Load directory", "Save directory", "Load packs", "Load directories"},
         {"Texture replacement path", "Default Shift", "Unload textures", "Remove unused entries", notEditable}},
        {"one folder streamed",
         {streamed},
         {"Texture replacement path: " + Ulvo::utf8PathText(streamed), "Default Shift", "Default Operation", "Stream",
          "Remove unused entries", "Unload textures"},
         {warning, notEditable}},
        {"one folder stalled", {stalled}, {"Stall", warning, careful, "Remove unused entries"}, {notEditable}},
        {"two folders",
         {streamed, stalled},
         {"Texture replacement path: " + Ulvo::utf8PathText(stalled), notEditable, "Unload textures"},
         {"Remove unused entries"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.packs.empty()) {
            // The empty case clears the cache instead of loading an empty list, so its result does
            // not depend on what a load of no packs does.
            cache_->clearReplacements();
        } else {
            ASSERT_TRUE(load(c.packs));
        }
        const std::string text = tabText();
        for (const std::string& line : c.shown) {
            EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
        }
        for (const std::string& line : c.hidden) {
            EXPECT_FALSE(contains(text, line)) << line << "\n" << text;
        }
    }
}

// The Render tab's texts: every average in the plot's order with 1000 / average frames per
// second, the texture pool in MiB, the stream average in milliseconds, the refresh rates and
// the device's lines.
TEST_F(TexturesTab, TheRenderTabListsEveryAverageThePoolAndTheDevice) {
    std::vector<std::unique_ptr<Ulvo::ProfilingTimer>> timers;
    // Makes a timer whose average is exactly the given value: its ring of four is filled
    // completely with that one value, so no unfilled slot can weigh in. The vector owns the timers
    // through unique_ptr, so the pointers handed out stay valid while it grows.
    auto timer = [&](double milliseconds) {
        timers.push_back(std::make_unique<Ulvo::ProfilingTimer>(4));
        for (int i = 0; i < 4; i++) {
            timers.back()->addSample(milliseconds);
        }
        return timers.back().get();
    };
    // The order of this list is that of the first five average lines expected below: Present,
    // Renderer (CPU), Renderer (GPU), Matching and Workload. Each value is different, so two
    // swapped timers would show.
    host.timers = {timer(1.0), timer(2.0), timer(4.0), timer(5.0), timer(8.0)};
    Ulvo::EditedState edited;
    edited.displayListAPITimer = timer(10.0);
    edited.displayListCPUTimer = timer(16.0);
    edited.updateScreenAPITimer = timer(20.0);
    edited.updateScreenVIChangedTimer = timer(25.0);
    edited.updateScreenCPUTimer = timer(40.0);
    edited.textureCache = cache_.get();
    // 3 << 30 bytes are 3 GiB, which the tab has to print as 3072 MB. The operand is 64 bits wide
    // because the result does not fit into a signed 32-bit integer.
    cache_->setReplacementMemoryBudget(uint64_t{3} << 30);
    {
        // The statistics are written under their own mutex, and the block releases it before the
        // tab is drawn.
        std::lock_guard lock(cache_->statisticsMutex);
        // 5000 microseconds over 2 loads are 2500 each, printed as 2.500000ms.
        cache_->streamLoadTime = 5000;  // microseconds over two loads
        cache_->streamLoadCount = 2;
    }
    replacement_packs::PackTest::log_->clear();

    test_support::RecordingBackendSettings settings;
    // The vendor and the driver version have leading zeros in their printed width, so the expected
    // lines also check the padding to 8 and 16 hexadecimal digits.
    settings.deviceDescription.vendor = 0x10005;
    settings.deviceDescription.driverVersion = 0x0001000200030004ull;
    // Only some capabilities are switched on, so the expected list holds both ones and zeros and a
    // line that reads the wrong flag can be noticed.
    settings.deviceCapabilities.raytracingStateUpdate = true;
    settings.deviceCapabilities.descriptorIndexing = true;
    settings.deviceCapabilities.displayTiming = true;
    settings.deviceCapabilities.largeDedicatedVideoMemory = true;
    settings.refreshRate = 144;
    auto interface = test_support::CreateRecordingInterface(log_, settings);
    auto device = interface->createDevice("");
    auto queue = device->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    vantle::RenderSwapChainDesc chainDesc;
    chainDesc.textureCount = 2;
    auto swapChain = queue->createSwapChain(chainDesc);
    Ulvo::ApplicationWindow window;
    // The edited state holds plain pointers; the device, the swap chain and the window are locals
    // that live until the end of the test.
    edited.device = device.get();
    edited.swapChain = swapChain.get();
    edited.appWindow = &window;

    const std::string text = imgui.text([&] {
        Ulvo::drawRenderTab(host, edited);
    });
    // The frame rates are 1000 divided by the average: 16 ms gives 62.5 and 40 ms gives 25.0. The
    // binary fractions and whole numbers chosen here print without rounding doubts.
    const std::vector<std::string> ordered = {
        "Frametimes",
        "Average Present (OS): 1.000000ms (1000.0 FPS)",
        "Average Renderer (CPU): 2.000000ms (500.0 FPS)",
        "Average Renderer (GPU): 4.000000ms (250.0 FPS)",
        "Average Matching (CPU): 5.000000ms (200.0 FPS)",
        "Average Workload: 8.000000ms (125.0 FPS)",
        "Average Display List (API): 10.000000ms (100.0 FPS)",
        "Average Display List (CPU): 16.000000ms (62.5 FPS)",
        "Average Update Screen (API): 20.000000ms (50.0 FPS)",
        "Average Update Screen (VI Changed): 25.000000ms (40.0 FPS)",
        "Average Update Screen (CPU): 40.000000ms (25.0 FPS)",
        "Texture Pool Used: 0.0 MB",
        "Texture Pool Cached: 0.0 MB",
        "Texture Pool Limit: 3072 MB",
        "Average Texture Stream: 2.500000ms",
        "Ubershaders Only",
        "Ubershaders Visible",
        "Graphics API: Vulkan",
        "Display Refresh Rate (OS): 0",
        "Display Refresh Rate (RHI): 144",
        "Vendor ID: 0x00010005",
        "Driver Version: 0x0001000200030004",
        "Raytracing: 0",
        "Raytracing State Update: 1",
        "Sample Locations: 0",
        "Descriptor Indexing: 1",
        "Scalar Block Layout: 0",
        "Sampler Mirror Clamp To Edge: 0",
        "Present Wait: 0",
        "Display Timing: 1",
        "Prefer HDR: 1",
    };
    // Each search starts behind the previous match, so a line that is present but too early counts
    // as missing. The assertion stops at the first failure, since a position could not be computed
    // from npos.
    size_t from = 0;
    for (const std::string& line : ordered) {
        const size_t at = text.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        from = at + line.size();
    }

    // Without the display-timing capability the swap chain's rate is not shown.
    settings.deviceCapabilities.displayTiming = false;
    auto plainInterface = test_support::CreateRecordingInterface(log_, settings);
    auto plainDevice = plainInterface->createDevice("");
    // Only the device is exchanged. The swap chain is still the one whose 144 was listed above, so
    // the line can only vanish because of the missing capability.
    edited.device = plainDevice.get();
    EXPECT_FALSE(contains(imgui.text([&] {
        Ulvo::drawRenderTab(host, edited);
    }),
                          "Display Refresh Rate (RHI)"));
}

// The vertices the window's draw list holds in exactly this colour.
std::vector<ImVec2> verticesOfColor(ImDrawList& drawList, uint32_t color) {
    std::vector<ImVec2> positions;
    for (const ImDrawVert& vertex : drawList.VtxBuffer) {
        if (vertex.col == color) {
            positions.push_back(vertex.pos);
        }
    }
    return positions;
}

// Each timer's line runs from its ring index: a ramp whose ring has wrapped rises from the left
// edge to the right one without a jump, at the height its milliseconds give in 0..20.
TEST(FrametimePlot, EachLineIsDrawnFromItsRingIndexOnTheMillisecondScale) {
    Ulvo::ProfilingTimer ramp(120);
    // The last 60 samples overwrite the first slots: slots 0 to 59 hold 12.0 to 17.9 ms and slots
    // 60 to 119 hold 6.0 to 11.9 ms. Drawn from slot 0, the line would fall from 17.9 to 6.0 in
    // the middle; drawn from the index, it rises throughout.
    for (int k = 0; k < 180; k++) {
        ramp.addSample(k * 0.1);  // after 180 samples the ring index is 60: the oldest is 6 ms
    }
    ASSERT_EQ(ramp.index(), 60u);
    Ulvo::ProfilingTimer flat(120);
    for (int k = 0; k < 120; k++) {
        flat.addSample(30.0);  // above the plot's range: drawn at its top
    }
    // The position in this list selects the colour, so the ramp is found by colour 0 and the flat
    // line by colour 1.
    const std::vector<Ulvo::FrametimeLine> lines = {{"Ramp", "Ramp", &ramp}, {"Flat", "Flat", &flat}};

    ImGuiFrame imgui;
    std::vector<ImVec2> rampPoints;
    std::vector<ImVec2> flatPoints;
    imgui.draw(
        [&] {
            Ulvo::drawFrametimePlot(lines);
        },
        [&] {
            // GetWindowDrawList answers for the current window, so the positions are copied out
            // inside this callback and not after the frame.
            ImDrawList& drawList = *ImGui::GetWindowDrawList();
            rampPoints = verticesOfColor(drawList, Ulvo::frametimeLineColor(0));
            flatPoints = verticesOfColor(drawList, Ulvo::frametimeLineColor(1));
        });
    // These assertions also guard the code below, which reads front(), back() and the iterators of
    // minmax_element and needs points to be there.
    ASSERT_GT(rampPoints.size(), 100u);
    ASSERT_GT(flatPoints.size(), 100u);
    // The vertices lie on both sides of the line and in drawing order. Sorting by x makes
    // neighbours in the list neighbours on the screen.
    std::sort(rampPoints.begin(), rampPoints.end(), [](ImVec2 a, ImVec2 b) {
        return a.x < b.x;
    });
    for (size_t i = 1; i < rampPoints.size(); i++) {
        // ImGui's y grows downwards, so a rising line has a falling y. The 4 pixels allow for the
        // thickness of the line, while a jump from 17.9 to 6.0 ms would be about 115 pixels.
        EXPECT_LE(rampPoints[i].y, rampPoints[i - 1].y + 4.0f) << "the line falls at x " << rampPoints[i].x;
    }
    const auto [top, bottom] = std::minmax_element(flatPoints.begin(), flatPoints.end(), [](ImVec2 a, ImVec2 b) {
        return a.y < b.y;
    });
    EXPECT_LT(bottom->y - top->y, 4.0f) << "a flat line";
    // The 30 ms samples are clamped to the upper end of the scale, so the flat line marks the
    // height of 20 ms and serves as the reference for the ramp.
    const float plotTop = top->y;
    // With ImGui's default vertical padding of 3 this is 194 pixels, so 6 ms is expected 194 * 0.7
    // = 135.8 pixels below the top.
    const float innerHeight = 200.0f - 2.0f * ImGuiStyle().FramePadding.y;
    // From 6 ms at the left edge to 17.9 ms at the right one.
    EXPECT_NEAR(rampPoints.front().y - plotTop, innerHeight * (1.0f - 6.0f / 20.0f), 3.0f);
    // 17.9 ms leaves 194 * 0.105, about 20.4 pixels, below the top.
    EXPECT_NEAR(rampPoints.back().y - plotTop, innerHeight * (1.0f - 17.9f / 20.0f), 3.0f);
}

// Only the sample counts that both the colour targets of the library's precision and the depth
// target support are offered; without programmable sample locations the combo is disabled.
TEST(AntialiasingChoices, AreTheCountsBothTargetFormatsSupport) {
    using AA = Ulvo::UserConfiguration::Antialiasing;
    struct Case {
        bool usesHDR;
        bool sampleLocations;
        std::vector<AA> items;
    };
    // The masks set below are intersected: 0xF & 0xB leaves 1, 2 and 8 samples, and 0x7 & 0xB
    // leaves 1 and 2. The last case keeps the items of the second, since missing sample locations
    // only disable the choice and do not shorten the list.
    const Case cases[] = {
        {true, true, {AA::None, AA::MSAA2X, AA::MSAA8X}},  // 16-bit colour: 1, 2, 4, 8; depth: 1, 2, 8
        {false, true, {AA::None, AA::MSAA2X}},             // 8-bit colour: 1, 2, 4
        {false, false, {AA::None, AA::MSAA2X}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "HDR " << c.usesHDR << " sample locations " << c.sampleLocations);
        test_support::RecordingBackendSettings settings;
        // The general mask allows one sample only, so the multisampled items expected above can
        // come only from the masks of the single formats.
        settings.sampleCountsSupported = 0x1;
        // Each bit's value is a sample count: 0xB is 8 + 2 + 1, a set with a gap at 4. The gap
        // shows that the counts are tested one by one and not up to a maximum.
        settings.sampleCountsByFormat = {{vantle::RenderFormat::R16G16B16A16_UNORM, 0xF},
                                         {vantle::RenderFormat::R8G8B8A8_UNORM, 0x7},
                                         {vantle::RenderFormat::D32_FLOAT, 0xB}};
        settings.deviceCapabilities.sampleLocations = c.sampleLocations;
        auto interface =
            test_support::CreateRecordingInterface(std::make_shared<test_support::RenderCallLog>(), settings);
        auto device = interface->createDevice("");
        const Ulvo::AntialiasingChoices choices = Ulvo::antialiasingChoices(*device, c.usesHDR);
        EXPECT_EQ(choices.items, c.items);
        EXPECT_EQ(choices.enabled, c.sampleLocations);
    }
}

}  // namespace

}  // namespace game_editor_tabs_test
