// Option values set from game threads while the configuration writer reads every mod's values:
// the two mod-manager locks are always taken in one order, so this neither races nor deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mod_context_fixture.h"
#include "recomp/mod_bridge.h"

namespace {

using recomp::mods::ModConfigQueueSaveMod;
using recomp::mods::ModContext;
using recomp::mods::ModContextTestAccess;

TEST(ModContextThreads, SettersAndTheWriterShareTheValuesSafely) {
    constexpr int setters = 4;
    constexpr int sets_each = 500;
    auto owned = std::make_unique<ModContext>();
    ModContext& manager = *owned;
    const std::string ids[3] = {"one", "two", "three"};
    for (const std::string& id : ids) {
        test_support::add_opened_mod(manager, {.mod_id = id});
    }
    std::unique_ptr<recomp::mods::ModSupport> previous = recomp::install_mod_support(std::move(owned));

    std::atomic<int> setters_done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < setters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < sets_each; ++i) {
                std::size_t mod_index = static_cast<std::size_t>((t + i) % 3);
                if (i % 2 == 0) {
                    recomp::set_mod_config_value(mod_index, "speed", static_cast<double>(i));
                } else {
                    recomp::set_mod_config_value_by_id(ids[mod_index], "title", std::to_string(i));
                }
            }
            ++setters_done;
        });
    }
    // The configuration writer: it does not hold the mod-manager mutex, only the manager's own
    // locks, and builds each mod's document under them.
    std::size_t documents = 0;
    threads.emplace_back([&] {
        do {
            auto locks = ModContextTestAccess::lock_as_save_thread(manager);
            for (std::size_t mod_index = 0; mod_index < manager.num_opened_mods(); ++mod_index) {
                nlohmann::json document = ModContextTestAccess::opened_mod(manager, mod_index).config.to_json();
                documents += document.is_object() ? 1 : 0;
            }
        } while (setters_done.load() < setters);
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_GE(documents, 3u);
    std::vector<recomp::mods::ModConfigQueueItem> queued = ModContextTestAccess::take_queued(manager);
    EXPECT_EQ(queued.size(), static_cast<std::size_t>(setters * sets_each));
    for (const recomp::mods::ModConfigQueueItem& item : queued) {
        ASSERT_TRUE(std::holds_alternative<ModConfigQueueSaveMod>(item));
    }
    recomp::install_mod_support(std::move(previous));
}

}  // namespace
