// The disc scan on synthetic images of the game's Dreamcast and PlayStation discs: which images
// are opened, recognised, printed and chosen, the published status and its summary, the bounds
// on what is opened, and the recognition of each edition.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "enhancement_disc_images.h"
#include "enhancement_media.h"
#include "host/enhancement_discs.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace enhancement_discs_test {

namespace {

namespace fs = std::filesystem;
namespace images = test_support::disc;
using host::EnhancementDiscStatus;
using host::disc_media::DiscScan;

// Expected word for word as the summary. It also appears when a PlayStation disc supplies
// cinematics but no music, so it does not mean that no image was chosen.
constexpr const char* no_disc = "No supported enhancement disc found in the roms folders";

// Linux lists one directory entry per thread of the process here, so the difference between two
// calls tells how many threads were started in between.
std::size_t thread_count() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// Gives each test its own temporary folder and installs the placeholder theme streams, which the
// Dreamcast music check depends on. That list is state of the process, so TearDown empties it
// again and no later test inherits it. Tests either run the whole scan in a child and compare its
// two output streams, or call the disc functions directly in this process.
class EnhancementDiscScan : public testing::Test {
protected:
    void SetUp() override {
        host::disc_media::set_dreamcast_theme_streams(images::placeholder_theme_streams());
    }
    void TearDown() override {
        host::disc_media::set_dreamcast_theme_streams({});
    }

    // The folder is made on first use, so a test that never calls this has no roms folder at all.
    fs::path in_folder(const std::string& name) {
        fs::create_directories(roms);
        return roms / name;
    }

    // Runs the whole scan in a child (it publishes process-wide state and may start the worker)
    // and prints the published status there.
    test_support::ChildOutcome scan_in_child(const std::vector<fs::path>& folders, const std::vector<fs::path>& discs) {
        // The child's standard output carries only the status printed here, while the scan's own
        // messages arrive on standard error; the tests compare the two separately.
        return test_support::run_in_child(
            [&] {
                // Taken before the scan, so threads that already run in the child are not counted
                // as the worker.
                std::size_t threads = thread_count();
                host::scan_enhancement_discs(folders, discs);
                EnhancementDiscStatus s = host::get_enhancement_disc_status();
                std::printf("dc music=%d effects=%d image=%s\nps music=%d cinematics=%d image=%s\n%s\nworker=%d\n",
                            s.dreamcast_music, s.dreamcast_effects, s.dreamcast_image.c_str(), s.playstation_music,
                            s.playstation_cinematics, s.playstation_image.c_str(), s.summary.c_str(),
                            static_cast<int>(thread_count() - threads));
                // Must follow the printf, whose last value counts the running worker; stopping it
                // earlier would print worker=0.
                host::stop_external_music_worker();
            },
            120);
    }

    // The line expected for one recognised image. The image must be given in canonical form, as
    // the scan prints it, and the two states are the words "ready" or "invalid".
    std::string dreamcast_line(const fs::path& image, const char* music, const char* effects) {
        return "[enhancement-disc] Dreamcast " + image.string() + " music=" + music + " effects=" + effects + "\n";
    }
    std::string playstation_line(const fs::path& image, const char* music, const char* cinematics) {
        return "[enhancement-disc] PlayStation " + image.string() + " music=" + music + " cinematics=" + cinematics +
               "\n";
    }

    test_support::TemporaryFolder folder;
    // Declared after folder because its initialiser reads it, and members are constructed in that
    // order. The canonical form lets paths built from it be compared directly with those the scan
    // reports, even if the temporary folder lies behind a symbolic link.
    fs::path roms = fs::weakly_canonical(folder.path()) / "roms";
};

// A missing folder, even one listed twice, is no error: nothing goes to standard error, the exit
// status stays 0 and the summary says that no disc was found.
TEST_F(EnhancementDiscScan, WithoutFoldersOrDiscsNothingIsPrintedAndNoWorkerStarts) {
    auto outcome = scan_in_child({folder.path() / "absent", folder.path() / "absent"}, {});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              "dc music=0 effects=0 image=\nps music=0 cinematics=0 image=\n" + std::string(no_disc) + "\nworker=0\n");
}

// The one image is reachable three ways: by its dotted path as a named disc and through two
// spellings of the same folder. Comparing the whole of standard error with a single line shows
// that the spellings are reduced to one path before the image is examined.
TEST_F(EnhancementDiscScan, AnImageGivenAndAlsoInAFolderIsOpenedAndPrintedOnceAndStartsTheWorker) {
    fs::path image = in_folder("dreamcast.img");
    images::write_dreamcast_image(image);
    // The same folder twice (once through a dotted path) is listed once.
    auto outcome = scan_in_child({roms, roms / "." / ".." / "roms"}, {roms / "." / "dreamcast.img"});
    EXPECT_EQ(outcome.err, dreamcast_line(image, "ready", "ready"));
    EXPECT_EQ(outcome.out, "dc music=1 effects=1 image=" + image.string() +
                               "\nps music=0 cinematics=0 image=\nDreamcast music detected\nworker=1\n");
}

// The named disc comes before the one from the folder, so named discs are examined ahead of folder
// contents. The second image still gets its line but does not replace the first in the status.
TEST_F(EnhancementDiscScan, OfTwoDreamcastImagesBothArePrintedAndTheFirstMetIsChosen) {
    fs::path given = folder.path() / "given.img";
    fs::path found = in_folder("found.img");
    images::write_dreamcast_image(given);
    images::write_dreamcast_image(found);
    auto outcome = scan_in_child({roms}, {given});
    EXPECT_EQ(outcome.err,
              dreamcast_line(fs::weakly_canonical(given), "ready", "ready") + dreamcast_line(found, "ready", "ready"));
    EXPECT_NE(outcome.out.find("image=" + fs::weakly_canonical(given).string() + "\n"), std::string::npos)
        << outcome.out;
}

// Writes one image per case and names it directly, without any folder. The printed line tells what
// the image holds, and the status tells what was taken from it; the two can differ, as the first
// case shows.
TEST_F(EnhancementDiscScan, WhatEachImageSuppliesDecidesWhatIsChosenAndTheSummary) {
    struct Case {
        const char* name;
        std::vector<images::DreamcastDisc> dreamcast;
        std::vector<images::PlayStationDisc> playstation;
        std::string lines;  // with IMG for the image's path
        std::string status;
    };
    // In the first case the effects are ready, yet nothing is published from the disc, because a
    // Dreamcast image without complete music is not chosen. In the last case music alone is
    // enough. A PlayStation image is chosen for either music or cinematics, and the worker starts
    // in both cases, though only music changes the summary.
    const Case cases[] = {
        {"a Dreamcast disc without a stream",
         {{.omitted_file = "/MSNOW.STR"}},
         {},
         "[enhancement-disc] Dreamcast IMG music=invalid effects=ready\n",
         "dc music=0 effects=0 image=\nps music=0 cinematics=0 image=\n" + std::string(no_disc) + "\nworker=0\n"},
        {"a PlayStation disc of 2048-byte sectors",
         {},
         {{.format = images::SectorFormat::user_data}},
         "[enhancement-disc] PlayStation IMG music=invalid cinematics=ready\n",
         "dc music=0 effects=0 image=\nps music=0 cinematics=1 image=IMG\n" + std::string(no_disc) + "\nworker=1\n"},
        {"a PlayStation disc of raw sectors without movies",
         {},
         {{.movies = false}},
         "[enhancement-disc] PlayStation IMG music=ready cinematics=invalid\n",
         "dc music=0 effects=0 image=\nps music=1 cinematics=0 image=IMG\n"
         "PlayStation music detected; Dreamcast music not found\nworker=1\n"},
        {"a Dreamcast disc without its sound bank",
         {{.omitted_file = "/SOUNDS.KAT"}},
         {},
         "[enhancement-disc] Dreamcast IMG music=ready effects=invalid\n",
         "dc music=1 effects=0 image=IMG\nps music=0 cinematics=0 image=\nDreamcast music detected\nworker=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse this path, so each image replaces the one before it. Every case fills
        // just one of its two disc lists, with a single entry, so one image is written per round.
        fs::path image = folder.path() / "disc.img";
        for (const auto& disc : c.dreamcast) {
            images::write_dreamcast_image(image, disc);
        }
        for (const auto& disc : c.playstation) {
            images::write_playstation_image(image, disc);
        }
        auto with_path = [&](std::string text) {
            // Each search starts again from the beginning of the text, so the loop ends only if
            // the image's own path does not contain "IMG" in capitals.
            for (size_t at; (at = text.find("IMG")) != std::string::npos;) {
                text.replace(at, 3, fs::weakly_canonical(image).string());
            }
            return text;
        };
        auto outcome = scan_in_child({}, {image});
        EXPECT_EQ(outcome.err, with_path(c.lines));
        EXPECT_EQ(outcome.out, with_path(c.status));
    }
}

// With a disc of each kind the two halves of the status are filled from different images and the
// summary has its own wording. The count of 1 shows that both discs share one worker thread.
TEST_F(EnhancementDiscScan, BothDiscsTogetherAreBothChosen) {
    images::write_dreamcast_image(in_folder("dc.img"));
    images::write_playstation_image(in_folder("ps.img"));
    auto outcome = scan_in_child({roms}, {});
    EXPECT_NE(outcome.out.find("\nDreamcast music and PlayStation music/cinematics detected\nworker=1\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("dc music=1 effects=1 image=" + (roms / "dc.img").string()), std::string::npos);
    EXPECT_NE(outcome.out.find("ps music=1 cinematics=1 image=" + (roms / "ps.img").string()), std::string::npos);
}

// The 16 MiB file is below the size limit and the missing one cannot be opened, so two images
// count as opened: the blank one, at exactly the lower limit of 32 MiB, and the one with a foreign
// volume name. Neither is taken as a disc of the game.
TEST_F(EnhancementDiscScan, SmallFilesAreNeverOpenedAndUnrecognisedImagesPrintNothing) {
    images::write_sparse_file(in_folder("cartridge.z64"), 16ull << 20);
    images::write_sparse_file(in_folder("blank.img"), 32ull << 20);
    images::write_dreamcast_image(in_folder("other.img"), {.volume = "OTHERDSC"});
    DiscScan scan;
    // The candidates are examined in this process rather than in a child, so its standard error
    // has to be captured here.
    testing::internal::CaptureStderr();
    for (const char* name : {"cartridge.z64", "blank.img", "other.img", "missing.img"}) {
        host::disc_media::examine_disc_candidate(scan, roms / name);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(scan.images_opened, 2u);
    EXPECT_FALSE(scan.dreamcast_image || scan.playstation_image);
}

// A file named on the command line that gives nothing is named with the reason, one line each,
// and the scan goes on; the same files found in a folder say nothing (above).
TEST_F(EnhancementDiscScan, EachNamedFileThatIsNoDiscOfTheGameIsReportedWithTheReason) {
    fs::path cartridge = in_folder("cartridge.z64");
    fs::path blank = in_folder("blank.img");
    fs::path other = in_folder("other.img");
    images::write_sparse_file(cartridge, 16ull << 20);
    images::write_sparse_file(blank, 32ull << 20);
    images::write_dreamcast_image(other, {.volume = "OTHERDSC"});
    fs::path missing = folder.path() / "missing.img";
    // Six paths give five lines, in the order named: the repeated last one is reported once. The
    // roms folder stands here as a disc, so it is refused as not being a regular file and the
    // images inside it are not searched for.
    auto outcome = scan_in_child({}, {missing, roms, cartridge, blank, other, other});
    EXPECT_EQ(outcome.exit_status, 0);
    const std::vector<std::string> lines = test_support::lines_of(outcome.err);
    ASSERT_EQ(lines.size(), 5u) << outcome.err;
    EXPECT_EQ(lines[0], "[enhancement-disc] " + missing.string() + ": no such file");
    EXPECT_EQ(lines[1], "[enhancement-disc] " + roms.string() + ": not a regular file");
    EXPECT_EQ(lines[2],
              "[enhancement-disc] " + cartridge.string() + ": 16777216 bytes; a disc image has 32 MiB to 2 GiB");
    // Only the start is compared, since the text in the brackets is the detail of why opening
    // failed.
    EXPECT_TRUE(lines[3].starts_with("[enhancement-disc] " + blank.string() + ": not a readable disc image ("))
        << lines[3];
    EXPECT_EQ(lines[4], "[enhancement-disc] " + other.string() + ": not the game's Dreamcast or PlayStation disc");
    EXPECT_NE(outcome.out.find(no_disc), std::string::npos) << outcome.out;
}

// The files are exactly large enough to be opened but hold only zeros, so images that turn out to
// be useless still use up the limit. Numbers 0 to 63 fill it; number 64 is not even entered among
// the candidates. The files are sparse, as 65 of them would otherwise need more than 2 GiB.
TEST_F(EnhancementDiscScan, NoMoreThan64ImagesAreOpenedAndLaterCandidatesAreNotExamined) {
    DiscScan scan;
    for (int i = 0; i < 65; ++i) {
        images::write_sparse_file(in_folder("blank" + std::to_string(i) + ".img"), 32ull << 20);
    }
    for (int i = 0; i < 65; ++i) {
        host::disc_media::examine_disc_candidate(scan, roms / ("blank" + std::to_string(i) + ".img"));
    }
    EXPECT_EQ(scan.images_opened, 64u);
    EXPECT_EQ(scan.candidates.size(), 64u);
    EXPECT_EQ(scan.candidates.count(roms / "blank64.img"), 0u);
}

// Calls the validators directly on an opened image, with a fresh status each time, so no choice
// between discs is involved.
TEST_F(EnhancementDiscScan, EachEditionIsRecognisedByItsIdentifierAndFilesAndLeavesTheRecordAloneOtherwise) {
    struct Case {
        images::DreamcastDisc disc;
        bool recognised;
        bool music;
        bool effects;
    };
    // A missing executable, or a volume name that differs only in its last letter, means the disc
    // is not recognised at all. A missing theme stream is milder: the disc is recognised and its
    // effects are ready, but its music is not.
    const Case cases[] = {
        {{}, true, true, true},
        {{.omitted_file = "/1ST_READ.BIN"}, false, false, false},
        {{.volume = "KDVOLMRX"}, false, false, false},
        {{.omitted_file = "/MTHEMEK.STR"}, true, false, true},
    };
    fs::path image = folder.path() / "dc.img";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disc.omitted_file + c.disc.volume);
        images::write_dreamcast_image(image, c.disc);
        std::string error;
        auto opened = host::disc_media::open_disc_image(image, error);
        ASSERT_TRUE(opened) << error;
        EnhancementDiscStatus status;
        EXPECT_EQ(host::disc_media::validate_dreamcast_disc(*opened, status), c.recognised);
        EXPECT_EQ(status.dreamcast_music, c.music);
        EXPECT_EQ(status.dreamcast_effects, c.effects);
        // The image is recorded for any recognised disc, even one whose music is incomplete; a
        // disc that is not recognised leaves the path empty.
        EXPECT_EQ(status.dreamcast_image, c.recognised ? image : fs::path());
        EXPECT_FALSE(host::disc_media::validate_playstation_disc(*opened, status));
    }
    // Without the theme streams of the game edition, Dreamcast music is never ready.
    images::write_dreamcast_image(image);
    host::disc_media::set_dreamcast_theme_streams({});
    std::string error;
    auto opened = host::disc_media::open_disc_image(image, error);
    ASSERT_TRUE(opened) << error;
    EnhancementDiscStatus status;
    EXPECT_TRUE(host::disc_media::validate_dreamcast_disc(*opened, status));
    EXPECT_FALSE(status.dreamcast_music);
    EXPECT_TRUE(status.dreamcast_effects);
}

}  // namespace

}  // namespace enhancement_discs_test
