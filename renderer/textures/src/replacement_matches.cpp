// The texture thread's side of replacements: keeping the textures the stream workers finished,
// and giving each match its texture by its operation (a texture already loaded at once; a
// streamed one its low-mip placeholder while the file is requested; any other loaded on the
// spot). Runs between the batch gate's checks, so the replacement map's packs, loaded textures,
// placeholders, requested paths and waiting matches only change here meanwhile; the
// texture-map mutex is taken only around changes that other threads can see.
#include <utility>

#include "texture_batch.h"
#include "ulvo/pack_members.h"

namespace Ulvo {
namespace {

void addShaderReadBarrier(std::vector<vantle::RenderTextureBarrier>& barriers, const Texture& texture) {
    if (texture.decodedTexture != nullptr) {
        barriers.push_back({texture.decodedTexture.get(), vantle::RenderTextureLayout::SHADER_READ});
    }
}

void keepLoadedTexture(ReplacementMap& replacementMap, std::unique_ptr<Texture> texture, uint32_t packIndex,
                       const std::string& path, bool resident) {
    if (resident) {
        replacementMap.poolUsedBytes += texture->memory;
        replacementMap.poolCachedBytes += texture->memory;
    }
    replacementMap.addLoadedTexture(std::move(texture), packIndex, path, !resident);
}

}  // namespace

void TextureCache::applyStreamResults(Batch& batch) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    // The results whose packs are still loaded, with the texture each one stands for.
    std::vector<std::pair<const StreamResult*, const Texture*>> kept;
    {
        std::lock_guard lock(textureMapMutex);
        for (StreamResult& result : batch.streamResults) {
            if (result.packIndex >= replacementMap.fileSystems.size()) {
                textureMap.evictedTextures.push_back(std::move(result.texture));
                continue;
            }
            const Texture* loaded = replacementMap.findLoadedTexture(result.packIndex, result.relativePath);
            if (loaded != nullptr) {
                // Loaded meanwhile on the texture thread, and possibly in use: that one stays.
                textureMap.evictedTextures.push_back(std::move(result.texture));
                kept.emplace_back(&result, nullptr);
                continue;
            }
            const Texture* texture = result.texture.get();
            keepLoadedTexture(replacementMap, std::move(result.texture), result.packIndex, result.relativePath,
                              result.preload);
            kept.emplace_back(&result, texture);
        }
    }
    for (const auto& [result, texture] : kept) {
        if (texture != nullptr) {
            addShaderReadBarrier(batch.finalBarriers, *texture);
        }
        auto& waiting = replacementMap.waitingMatches[result->packIndex];
        auto [first, last] = waiting.equal_range(result->relativePath);
        for (auto match = first; match != last; ++match) {
            batch.matches.push_back(std::move(match->second));
        }
        waiting.erase(first, last);
    }
}

void TextureCache::applyMatches(Batch& batch, vantle::RenderCommandList& copyList) {
    for (const ResolvedReplacement& match : batch.matches) {
        applyMatch(batch, match, copyList);
    }
}

void TextureCache::applyMatch(Batch& batch, const ResolvedReplacement& match, vantle::RenderCommandList& copyList) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    if (match.packIndex >= replacementMap.fileSystems.size()) {
        return;  // found in packs that are gone
    }
    const bool preload = match.resolvedOperation == ReplacementOperation::Preload;
    Texture* texture = replacementMap.findLoadedTexture(match.packIndex, match.relativePath);
    bool managed = !preload;
    if (texture == nullptr && match.resolvedOperation == ReplacementOperation::Stream) {
        auto placeholder = replacementMap.lowMipTextures.find(match.relativePath);
        if (placeholder != replacementMap.lowMipTextures.end()) {
            texture = placeholder->second.texture.get();
            if (!placeholder->second.barrierIssued) {
                addShaderReadBarrier(batch.finalBarriers, *texture);
                placeholder->second.barrierIssued = true;
            }
        }
        managed = false;
        if (replacementMap.requestedPaths[match.packIndex].insert(match.relativePath).second) {
            requestStream({match.packIndex, match.relativePath, false});
        }
        replacementMap.waitingMatches[match.packIndex].emplace(match.relativePath, match);
    } else if (texture == nullptr) {
        texture = loadReplacementNow(batch, match, copyList);
    }
    if (texture != nullptr) {
        batch.assignments.push_back({match.textureHash, texture, match.resolvedShift, managed});
    }
}

Texture* TextureCache::loadReplacementNow(Batch& batch, const ResolvedReplacement& match,
                                          vantle::RenderCommandList& copyList) {
    ReplacementMap& replacementMap = textureMap.replacementMap;
    const FileSystem& fileSystem = *replacementMap.fileSystems[match.packIndex];
    std::vector<uint8_t> bytes;
    const std::filesystem::path& packPath = replacementMap.replacementDirectories.at(match.packIndex).path;
    if (!readPackMember(fileSystem, packPath, match.relativePath, PackMemberKind::Image, bytes)) {
        return nullptr;
    }
    std::unique_ptr<Texture> loaded =
        loadTextureFromBytes(*copyWorker->device, copyList, bytes, replacementUploadBuffers.emplace_back());
    if (loaded == nullptr) {
        return nullptr;
    }
    Texture* texture = loaded.get();
    addShaderReadBarrier(batch.finalBarriers, *texture);
    replacementMap.requestedPaths[match.packIndex].insert(match.relativePath);
    std::lock_guard lock(textureMapMutex);
    keepLoadedTexture(replacementMap, std::move(loaded), match.packIndex, match.relativePath,
                      match.resolvedOperation == ReplacementOperation::Preload);
    return texture;
}

}  // namespace Ulvo
