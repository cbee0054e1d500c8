// The Debugger tab's texture replacement panel on a texture cache with real packs (the recording
// backend), drawn in a headless ImGui context, with its file dialog scripted.
#include "ulvo/texture_replacement_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "imgui_frame.h"
#include "replacement_pack_fixture.h"
#include "support/scripted_file_dialog.h"
#include "ulvo/canonical_path.h"

namespace texture_replacement_panel_test {

namespace {

namespace fs = std::filesystem;
using Ulvo::ReplacementOperation;
using Ulvo::ReplacementShift;

// panel() hands these three names to the panel and drawPanel looks the same names up again, so the
// test and the panel must share one string: ImGui derives a popup's identity from it.
constexpr const char* directoryOnly = "Replace directory only";
constexpr const char* outdated = "Replace outdated";
constexpr const char* replaceError = "Replace error";
constexpr const char* directoryOnlyText =
    "Textures can only be replaced when loading a texture pack as a single directory.";
constexpr const char* outdatedText =
    "The texture database must be upgraded before being able to do manual replacements (use the texture hasher "
    "tool).";
constexpr const char* errorText = "The texture must be relative to the current texture pack's directory.";
constexpr const char* propertiesText =
    "Properties can only be edited when loading a texture pack as a single directory.";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds a scripted dialog and a headless ImGui context to the texture cache and pack helpers of the
// base class.
class TextureReplacementPanelTest : public replacement_packs::PackTest {
protected:
    // A folder pack listing 0x1111 as "a.png" (stalled, no shift), with an image "sub/new.png"
    // no entry names yet.
    fs::path folderPack(const std::string& name, uint32_t hashVersion = 5, const std::string& entryPath = "a.png") {
        // The default hash version 5 is one that Replace accepts; the refusal test passes 4 and 1
        // to get the outdated popup. Tests that load several packs pass their own entryPath, so
        // that the shown path tells which pack an entry came from.
        Ulvo::ReplacementDatabase database = replacement_packs::database({{0x1111, entryPath}}, hashVersion);
        return writePack(
            name, &database,
            {{entryPath, replacement_packs::solidPng(4, 4)}, {"sub/new.png", replacement_packs::solidPng(8, 8)}});
    }

    // One frame with the panel of `hash`; the names of the popups open afterwards.
    std::vector<std::string> drawPanel(uint64_t hash, ReplacementShift shift = ReplacementShift::Auto) {
        // The popup check runs in the second callback, still inside the frame, because IsPopupOpen
        // combines the name with the ID stack of the current window. The names come back in the
        // order of the loop, not in the order of opening.
        std::vector<std::string> open;
        imgui.draw(
            [&] {
                panel().draw(hash, shift);
            },
            [&] {
                for (const char* popup : {directoryOnly, outdated, replaceError}) {
                    if (ImGui::IsPopupOpen(popup)) {
                        open.push_back(popup);
                    }
                }
            });
        return open;
    }

    // ImGui's log writes a button as "[ Label ]" and a combo as "{ value } Label", which is the
    // form the expected strings below use.
    std::string panelText(uint64_t hash) {
        return imgui.text([&] {
            panel().draw(hash, ReplacementShift::Auto);
        });
    }

    // The text of a frame with an open popup. Ending a popup window ends ImGui's logging and
    // drops a log buffer, so this frame logs to a file, which keeps what was written.
    std::string textWithPopup(uint64_t hash) {
        const fs::path log = folder_.path() / "popup.log";
        imgui.draw(
            [&] {
                // Logging has to start before the panel is drawn, since ImGui logs just the items
                // submitted after this call.
                ImGui::LogToFile(-1, log.c_str());
                panel().draw(hash, ReplacementShift::Auto);
            },
            [] {
                // Closing the popup window may already have ended the log, so it is finished here
                // only if it is still on. Either way the file is closed before it is read below.
                if (GImGui->LogEnabled) {
                    ImGui::LogFinish();
                }
            });
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Presses "Replace" for `hash` and returns the popups open afterwards.
    std::vector<std::string> pressReplace(uint64_t hash, ReplacementShift shift = ReplacementShift::Auto) {
        // The press is set up ahead of the frame that draws the button, so a draw has to follow
        // for it to take effect.
        imgui.press("Replace");
        return drawPanel(hash, shift);
    }

    // Every call makes a new panel, so nothing kept in a panel object lasts from one frame to the
    // next. An open popup still survives, because that state belongs to the ImGui context.
    Ulvo::TextureReplacementPanel panel() {
        return Ulvo::TextureReplacementPanel(cache_.get(), &dialog, directoryOnly, outdated, replaceError);
    }

    // The vertices of the panel drawn in the text colour faded as disabled items are.
    int disabledTextVertices(uint64_t hash) {
        // The result counts vertices, several to a letter, so the tests ask just whether it is
        // zero or greater than zero.
        int count = 0;
        imgui.draw(
            [&] {
                panel().draw(hash, ReplacementShift::Auto);
            },
            [&] {
                ImVec4 faded = ImGui::GetStyle().Colors[ImGuiCol_Text];
                // ImGui fades disabled items by multiplying their alpha with DisabledAlpha. The
                // colour is then packed to 32 bits, the form vertices store, so an exact
                // comparison works.
                faded.w *= ImGui::GetStyle().DisabledAlpha;
                const ImU32 color = ImGui::ColorConvertFloat4ToU32(faded);
                for (const ImDrawVert& vertex : ImGui::GetWindowDrawList()->VtxBuffer) {
                    count += vertex.col == color ? 1 : 0;
                }
            });
        return count;
    }

    std::optional<Ulvo::ResolvedReplacement> entry(uint64_t hash) {
        return cache_->findReplacementEntry(hash);
    }
    // Returns a copy made while the mutex is held, so callers can read it after the lock is
    // released.
    Ulvo::ReplacementDatabase database() {
        std::lock_guard lock(cache_->textureMapMutex);
        return cache_->textureMap.replacementMap.database;
    }

    // Tests put the paths to be chosen into answers and read from requests what the panel asked
    // for. Requests add up over a whole test, which is why one test counts three of them.
    test_support::ScriptedFileDialog dialog;
    ImGuiFrame imgui;
};

TEST_F(TextureReplacementPanelTest, AHashNoPackKnowsShowsTheHashLineAndTheTwoButtonsOnly) {
    ASSERT_TRUE(load({folderPack("pack")}));
    EXPECT_EQ(panelText(0x2222), "Hash: 0x0000000000002222 [ Replace ] [ Copy hash ]");
    // Loading an empty list leaves no pack at all, and the panel must still draw its hash line.
    ASSERT_TRUE(cache_->loadReplacementDirectories({}));
    EXPECT_EQ(panelText(0xFEDCBA9876543210), "Hash: 0xfedcba9876543210 [ Replace ] [ Copy hash ]");
}

TEST_F(TextureReplacementPanelTest, CopyHashPutsSixteenLowerCaseDigitsOnTheClipboard) {
    const struct {
        uint64_t hash;
        const char* digits;
    } cases[] = {{0, "0000000000000000"}, {0xAB, "00000000000000ab"}, {0xFEDCBA9876543210, "fedcba9876543210"}};
    for (const auto& c : cases) {
        // Clearing the clipboard first keeps the digits of an earlier case from passing for this
        // one.
        ImGui::SetClipboardText("");
        imgui.press("Copy hash");
        EXPECT_TRUE(drawPanel(c.hash).empty());
        EXPECT_STREQ(ImGui::GetClipboardText(), c.digits);
    }
    EXPECT_TRUE(dialog.requests.empty());
}

// Each refusal opens its popup without asking for a file; the next frame shows the popup's text
// and its close button closes it.
TEST_F(TextureReplacementPanelTest, ReplaceRefusesWithoutAnEditablePackOfTheCurrentHashVersion) {
    // The packs are given as functions so that a case writes its folders when its turn comes, not
    // while the table is built. In the close labels the part from "##" on is identity that ImGui
    // does not display, so the text check below looks for plain "Close".
    const struct {
        const char* name;
        std::function<std::vector<fs::path>()> packs;
        const char* popup;
        const char* text;
        const char* close;
    } cases[] = {
        {"no pack",
         [] {
             return std::vector<fs::path>{};
         },
         directoryOnly, directoryOnlyText, "Close##replaceDirectoryOnly"},
        {"two folders",
         [&] {
             return std::vector{folderPack("first"), folderPack("second")};
         },
         directoryOnly, directoryOnlyText, "Close##replaceDirectoryOnly"},
        {"hash version 4",
         [&] {
             return std::vector{folderPack("old", 4)};
         },
         outdated, outdatedText, "Close##replaceOutdated"},
        {"hash version 1",
         [&] {
             return std::vector{folderPack("older", 1)};
         },
         outdated, outdatedText, "Close##replaceOutdated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(c.packs()));
        // An answer is ready although it must not be used: the empty request list shows that the
        // refusal came before any dialog.
        dialog.answers = {folder_.path() / "older" / "sub" / "new.png"};
        EXPECT_EQ(pressReplace(0x2222), std::vector<std::string>{c.popup});
        EXPECT_TRUE(dialog.requests.empty());
        drawPanel(0x2222);  // the popup window takes its size in its first frame
        const std::string shown = textWithPopup(0x2222);
        EXPECT_TRUE(contains(shown, c.text)) << shown;
        EXPECT_TRUE(contains(shown, "Close")) << shown;
        imgui.pressInPopup(c.popup, c.close);
        EXPECT_TRUE(drawPanel(0x2222).empty());
        EXPECT_FALSE(entry(0x2222).has_value());
    }
}

TEST_F(TextureReplacementPanelTest, ReplaceAddsTheChosenFileOfThePackWithTheGivenShift) {
    const fs::path pack = folderPack("pack");
    ASSERT_TRUE(load({pack}));
    // The three cases run against the same loaded pack and all choose the same image, so one file
    // may serve several hashes. The second path goes through "..", yet must be stored as
    // "sub/new.png".
    const struct {
        uint64_t hash;
        fs::path chosen;
        ReplacementShift shift;
    } cases[] = {
        {0x3333, pack / "sub" / "new.png", ReplacementShift::Auto},
        {0x4444, pack / "sub" / ".." / "sub" / "new.png", ReplacementShift::None},
        {0x1111, pack / "sub" / "new.png", ReplacementShift::Half},  // replaces the existing entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialog.answers = {c.chosen};
        EXPECT_TRUE(pressReplace(c.hash, c.shift).empty());
        const std::optional<Ulvo::ResolvedReplacement> added = entry(c.hash);
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(added->relativePath, "sub/new.png");
        EXPECT_EQ(added->shift, c.shift);
        // For 0x1111 this shows that the old entry is replaced and not edited, because its
        // operation was Stall before.
        EXPECT_EQ(added->operation, ReplacementOperation::Auto);
    }
    ASSERT_EQ(dialog.requests.size(), 3u);
    EXPECT_EQ(dialog.requests[0].kind, test_support::ScriptedFileDialog::Kind::Open);
    EXPECT_EQ(dialog.requests[0].filters, (std::vector<Ulvo::FileFilter>{{"Image Files", "dds,png"}}));
}

// A cancelled dialog changes nothing; a file outside the pack folder, or one whose path cannot
// be resolved, opens "Replace error" and adds nothing to the database.
TEST_F(TextureReplacementPanelTest, ReplaceRefusesFilesOutsideThePackFolder) {
    const fs::path pack = folderPack("pack");
    const fs::path other = folderPack("other");
    ASSERT_TRUE(load({pack}));
    // A path component of 300 characters exceeds the 255-byte name limit of common file systems.
    // The ASSERT_THROW below confirms that resolving it really fails here, otherwise the last case
    // would test nothing.
    const fs::path unresolvable = pack / std::string(300, 'x') / "new.png";
    ASSERT_THROW(Ulvo::weaklyCanonicalPath(unresolvable), fs::filesystem_error);
    // An empty path stands for a cancelled dialog. The ".." case begins with the pack's own path
    // as text but resolves to the neighbouring folder, so comparing unresolved paths would wrongly
    // accept it. Choosing the pack folder itself opens no popup and adds no entry.
    const struct {
        const char* name;
        fs::path chosen;
        std::vector<std::string> popups;
    } cases[] = {
        {"cancelled", fs::path(), {}},
        {"the pack folder itself, which is no image", pack, {}},
        {"another folder", other / "sub" / "new.png", {replaceError}},
        {"out through ..", pack / ".." / "other" / "a.png", {replaceError}},
        {"a name too long to resolve", unresolvable, {replaceError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.answers = {c.chosen};
        EXPECT_EQ(pressReplace(0x5555), c.popups);
        EXPECT_FALSE(entry(0x5555).has_value());
        // The popup has to be closed here, or it would still be open in the next case. One frame
        // passes before its text is read, as in the refusal test.
        if (!c.popups.empty()) {
            drawPanel(0x5555);
            EXPECT_TRUE(contains(textWithPopup(0x5555), errorText));
            imgui.pressInPopup(replaceError, "Close##replaceError");
            EXPECT_TRUE(drawPanel(0x5555).empty());
        }
    }
    // Only the entry the pack was written with.
    EXPECT_EQ(database().textures.size(), 1u);
}

TEST_F(TextureReplacementPanelTest, TheEntryOfAnEditablePackIsShownAndItsCombosEditIt) {
    ASSERT_TRUE(load({folderPack("pack")}));
    EXPECT_EQ(panelText(0x1111),
              "Hash: 0x0000000000001111 [ Replace ] [ Copy hash ]\n"
              "Replacement: a.png\n"
              "{ Auto } Shift\n"
              "{ Stall } Operation");
    EXPECT_EQ(disabledTextVertices(0x1111), 0);

    // A combo takes two steps: the press and its draw open the list, and a second press and draw
    // choose an item, which exists only once the list is open.
    imgui.press("Shift");
    drawPanel(0x1111);
    imgui.pressComboItem(1, "Half");
    drawPanel(0x1111);
    EXPECT_EQ(entry(0x1111)->shift, ReplacementShift::Half);

    imgui.press("Operation");
    drawPanel(0x1111);
    imgui.pressComboItem(1, "Stream");
    drawPanel(0x1111);
    EXPECT_EQ(entry(0x1111)->operation, ReplacementOperation::Stream);
    // The first edit must survive the second, so changing one combo may not write back an old
    // value for the other.
    EXPECT_EQ(entry(0x1111)->shift, ReplacementShift::Half);
    EXPECT_TRUE(contains(panelText(0x1111), "{ Half } Shift\n{ Stream } Operation"));
    // Checks the stored database entry itself, not just the resolved one that entry() returns.
    EXPECT_EQ(database().textures.at(0).operation, ReplacementOperation::Stream);
}

// With two packs nothing is editable: the entry comes from the last pack that lists the hash,
// its combos are disabled and the note says why.
TEST_F(TextureReplacementPanelTest, WithoutASingleFolderTheEntryOfTheLastPackIsShownDisabled) {
    ASSERT_TRUE(load({folderPack("first", 5, "first.png"), folderPack("second", 5, "second.png")}));
    EXPECT_EQ(panelText(0x1111),
              "Hash: 0x0000000000001111 [ Replace ] [ Copy hash ]\n"
              "Replacement: second.png\n"
              "{ Auto } Shift\n"
              "{ Stall } Operation\n" +
                  std::string(propertiesText));
    EXPECT_GT(disabledTextVertices(0x1111), 0);
    // The last pack here has no entry for the hash, so the search must fall back to the one before
    // it. "Last" means the last pack that lists the hash, not the last one loaded.
    ASSERT_TRUE(load(
        {folderPack("third", 5, "third.png"), folderPack("fourth", 5, "fourth.png"), writePack("empty", nullptr, {})}));
    EXPECT_TRUE(contains(panelText(0x1111), "Replacement: fourth.png"));
}

}  // namespace

}  // namespace texture_replacement_panel_test
