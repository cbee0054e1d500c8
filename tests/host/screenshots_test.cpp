// Screenshots: names, requests, toasts and messages; shots of a real window under Xvfb
// (skipped where no display is set); PNG files that are whole or absent.
#include "host/screenshots.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/png_file.h"
#include "host/toast.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace screenshots_test {

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test_support::ChildOutcome;
using test_support::lines_of;

bool display_set() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// A service whose toasts are collected instead of shown.
class ScreenshotsTest : public ::testing::Test {
protected:
    test_support::TemporaryFolder temporary;
    fs::path folder = temporary.path() / "exe" / "screenshots";
    Lines toasts;
    host::Screenshots screenshots{[this](const std::string& toast) {
        toasts.push_back(toast);
    }};
};

TEST_F(ScreenshotsTest, NamesFollowTheTimeAndAShotOfTheSameMillisecondGetsItsOwnName) {
    const platform::LocalTime time{2024, 3, 7, 9, 5, 2, 7};
    fs::create_directories(folder);
    const fs::path first = host::unused_screenshot_path(folder, time);
    EXPECT_EQ(first, folder / "Korvel_2024-03-07_09-05-02-007.png");
    std::ofstream(first) << "taken";
    const fs::path second = host::unused_screenshot_path(folder, time);
    EXPECT_EQ(second, folder / "Korvel_2024-03-07_09-05-02-007-2.png");
    std::ofstream(second) << "taken";
    EXPECT_EQ(host::unused_screenshot_path(folder, time), folder / "Korvel_2024-03-07_09-05-02-007-3.png");
    EXPECT_EQ(host::unused_screenshot_path(folder, {2025, 12, 31, 23, 59, 59, 999}),
              folder / "Korvel_2025-12-31_23-59-59-999.png");
}

TEST_F(ScreenshotsTest, WithoutAWindowARequestToastsThatCaptureIsNotReadyOncePerUpdate) {
    screenshots.take_pending();  // nothing requested: nothing happens
    EXPECT_EQ(toasts, Lines{});
    screenshots.request();
    screenshots.request();  // two requests before the update give one shot
    screenshots.take_pending();
    screenshots.take_pending();
    EXPECT_EQ(toasts, Lines{"Screenshot failed: capture window is not ready"});

    // A window without a folder is not ready either.
    screenshots.set_window({reinterpret_cast<void*>(1), 1});
    screenshots.request();
    screenshots.take_pending();
    EXPECT_EQ(toasts, (Lines{"Screenshot failed: capture window is not ready",
                             "Screenshot failed: capture window is not ready"}));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ScreenshotsTest, InitPrintsAndCreatesTheFolderOrSaysWhyItCannot) {
    ChildOutcome made = test_support::run_in_child([&] {
        screenshots.init(folder);
    });
    EXPECT_EQ(made.err, "[capture] screenshots folder: " + folder.string() + "\n");
    EXPECT_TRUE(fs::is_directory(folder));

    std::ofstream(temporary.path() / "file") << "in the way";
    const fs::path blocked = temporary.path() / "file" / "screenshots";
    ChildOutcome refused = test_support::run_in_child([&] {
        screenshots.init(blocked);
    });
    const Lines lines = lines_of(refused.err);
    ASSERT_EQ(lines.size(), 2u) << refused.err;
    EXPECT_EQ(lines[0], "[capture] screenshots folder: " + blocked.string());
    EXPECT_EQ(lines[1], "[capture] could not create " + blocked.string() + ": Not a directory");
}

TEST_F(ScreenshotsTest, OpeningTheFolderRecreatesItAndToastsWhenItCannotBeShown) {
    screenshots.open_folder();  // no folder yet: nothing at all
    EXPECT_EQ(toasts, Lines{});
    ChildOutcome outcome = test_support::run_in_child([&] {
        screenshots.init(folder);
        fs::remove_all(folder);
        setenv("PATH", temporary.path().c_str(), 1);  // no xdg-open there
        screenshots.open_folder();
        for (const std::string& toast : toasts) {
            std::printf("toast: %s\n", toast.c_str());
        }
    });
    EXPECT_EQ(outcome.out, "toast: Could not open screenshots folder\n");
    EXPECT_TRUE(fs::is_directory(folder));
}

// Checks that `path` is a PNG of width x height whose every pixel is opaque.
void expect_opaque_png(const fs::path& path, int width, int height) {
    int got_width = 0;
    int got_height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &got_width, &got_height, &channels, 0);
    ASSERT_NE(pixels, nullptr) << path;
    EXPECT_EQ(got_width, width);
    EXPECT_EQ(got_height, height);
    EXPECT_EQ(channels, 4);
    int translucent = 0;
    for (int i = 0; i < got_width * got_height; ++i) {
        translucent += pixels[i * 4 + 3] != 255;
    }
    EXPECT_EQ(translucent, 0);
    stbi_image_free(pixels);
}

// The whole path of a shot on the main thread of a windowed run: the window update takes the
// requested shot, a hidden (minimised) window fails, a deleted folder fails without a file.
TEST_F(ScreenshotsTest, AShotOfTheWindowIsAnOpaquePngOfItsClientSize) {
    if (!display_set()) {
        GTEST_SKIP() << "no X11 display";
    }
    ChildOutcome outcome = test_support::run_in_child([&] {
        auto window = platform::Window::create("screenshot test", 320, 240);
        if (!window) {
            return;
        }
        screenshots.init(folder);
        screenshots.set_window(window->native());
        screenshots.request();
        screenshots.take_pending();
        for (const fs::path& shot : files_in(folder)) {
            fs::copy_file(shot, temporary.path() / "kept.png");
        }
        window->hide();
        screenshots.request();
        screenshots.take_pending();
        window->show();
        fs::remove_all(folder);
        screenshots.request();
        screenshots.take_pending();
        for (const std::string& toast : toasts) {
            std::printf("%s\n", toast.c_str());
        }
    });
    ASSERT_TRUE(outcome.exited);
    const Lines err = lines_of(outcome.err);
    ASSERT_EQ(err.size(), 4u) << outcome.err;
    EXPECT_EQ(err[0], "[capture] screenshots folder: " + folder.string());
    ASSERT_TRUE(err[1].starts_with("[capture] saved " + folder.string() + "/Korvel_")) << err[1];
    EXPECT_EQ(err[2], "[capture] failed");
    EXPECT_EQ(err[3], "[capture] failed");
    const fs::path shot = err[1].substr(std::string("[capture] saved ").size());
    EXPECT_EQ(lines_of(outcome.out), (Lines{"Saved to screenshots/" + shot.filename().string(),
                                            "Screenshot capture failed", "Screenshot capture failed"}));
    EXPECT_FALSE(fs::exists(folder));  // the failed shot left nothing behind
    expect_opaque_png(temporary.path() / "kept.png", 320, 240);
}

// A write that the system cuts short (here by a file-size limit) is a failure and leaves no
// file; an image the encoder cannot take writes none.
TEST(PngFile, AFailedOrShortWriteLeavesNoFile) {
    test_support::TemporaryFolder temporary;
    platform::RgbaImage noise{256, 256, std::vector<uint8_t>(256 * 256 * 4)};
    uint32_t state = 12345;
    for (std::size_t i = 0; i < noise.pixels.size(); ++i) {
        state = state * 1664525 + 1013904223;
        noise.pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);  // hardly compressible
    }
    const fs::path short_write = temporary.path() / "short.png";
    ChildOutcome outcome = test_support::run_in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit small{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &small);
        std::printf("%s", host::write_png_file(short_write, noise) ? "written" : "failed");
    });
    EXPECT_EQ(outcome.out, "failed");
    EXPECT_FALSE(fs::exists(short_write));

    EXPECT_FALSE(host::write_png_file(temporary.path() / "missing" / "shot.png", noise));
    EXPECT_FALSE(host::write_png_file(temporary.path() / "empty.png", {}));
    EXPECT_FALSE(fs::exists(temporary.path() / "empty.png"));

    const fs::path whole = temporary.path() / "whole.png";
    ASSERT_TRUE(host::write_png_file(whole, noise));
    expect_opaque_png(whole, 256, 256);
}

TEST(Toast, TheNewestToastReplacesTheOlderOne) {
    host::show_toast("first");
    host::show_toast("Saved to screenshots/x.png");
    EXPECT_EQ(host::visible_toast(), "Saved to screenshots/x.png");
    EXPECT_EQ(host::visible_toast(), "Saved to screenshots/x.png");  // reading keeps it until it expires
}

}  // namespace

}  // namespace screenshots_test
