/*
 * Sorts a list of callbacks in place by where each one's mod stands in the manager's mod order,
 * looked up through its mod index.
 */
#include "recomp/mods/mod_callbacks.h"

#include <algorithm>

#include "recomp/mods/mod_support.h"

namespace recomp::mods {

void sort_by_mod_order(std::vector<ModCallback>& callbacks, ModSupport& manager, ModOrderDirection direction) {
    auto place = [&](const ModCallback& callback) {
        return manager.get_mod_order_index_at(callback.mod_index);
    };
    // std::sort is not stable, so callbacks of the same mod, whose places are equal, can come out
    // in any order.
    if (direction == ModOrderDirection::ascending) {
        std::sort(callbacks.begin(), callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            return place(a) < place(b);
        });
    } else {
        std::sort(callbacks.begin(), callbacks.end(), [&](const ModCallback& a, const ModCallback& b) {
            return place(a) > place(b);
        });
    }
}

}  // namespace recomp::mods
