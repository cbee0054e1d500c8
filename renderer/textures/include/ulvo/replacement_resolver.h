#pragma once
// Turns a pack's database into what the pack offers per texture hash: the file each entry
// names that really exists in the pack (DDS preferred over PNG), the file each entry without a
// path finds by the pack's file-naming convention, and the load operation and shift settled by
// the pack's filters and defaults. Runs once per pack when the packs are loaded, under the
// texture cache's mutex; it keeps nothing between calls and only reads the file system.
#include <cstdint>
#include <string>
#include <unordered_set>

#include "ulvo/file_system.h"
#include "ulvo/replacement_database.h"

namespace Ulvo {

class ReplacementResolver {
public:
    // Adds a record for every hash of `database` whose file is found in `fileSystem`, tagged
    // with `packIndex`; the first entry of a hash that finds its file gives the record, and a
    // record already in `resolvedMap` is never replaced. The path of every added record whose
    // resolved operation is preload goes into `preloadPaths` when it is given.
    //
    // Every path a record names is relative and stays inside the pack: explicit paths go
    // through the file system's canonical form, and files that the walk lists outside the
    // pack (a folder pack's link to a file elsewhere, an archive member named "../x") are
    // passed over. Entries whose files are missing are silently left out. Errors of the file
    // system (a folder walk that fails) propagate; resolvedMap and preloadPaths are then left
    // as they were.
    static void resolve(const ReplacementDatabase& database, const FileSystem& fileSystem, uint32_t packIndex,
                        ResolvedReplacementMap& resolvedMap, std::unordered_set<std::string>* preloadPaths);
};

}  // namespace Ulvo
