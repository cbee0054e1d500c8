#pragma once
// Links an attacker may plant at a name a writer is about to create, for the tests that check
// such a name is never written through.
#include <filesystem>
#include <functional>
#include <vector>

namespace test_support {

struct PlantedLink {
    const char* what;
    std::function<void(const std::filesystem::path& name)> plant;
};

// A symbolic link to `victim`, a dangling link to `dangling_target` (which must not exist) and a
// hard link to `victim`.
inline std::vector<PlantedLink> planted_links(const std::filesystem::path& victim,
                                              const std::filesystem::path& dangling_target) {
    return {
        {"a symbolic link",
         [victim](const std::filesystem::path& name) {
             std::filesystem::create_symlink(victim, name);
         }},
        {"a dangling link",
         [dangling_target](const std::filesystem::path& name) {
             std::filesystem::create_symlink(dangling_target, name);
         }},
        {"a hard link",
         [victim](const std::filesystem::path& name) {
             std::filesystem::create_hard_link(victim, name);
         }},
    };
}

}  // namespace test_support
