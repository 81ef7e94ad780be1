#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ProjectedCoordinates.h"
#include "core/Vector3D.h"
#include "platform/dataengine/BlobCodec.h"
#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "support/NadirView.h"
#include "support/ScenePages.h"
#include "support/TempFolder.h"

// What the scene-layer benchmarks share: blobs in a store and the same bytes
// in one flat file (the peer of a store fetch), and a view looking down.
namespace scenebench {

struct FlatBlobStore {
    // Each payload put under its key, enveloped (zlib when `compress`).
    FlatBlobStore(kelvoran::BlobTable table, uint8_t kind,
                  const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> &payloads,
                  bool compress) {
        long result = 0;
        const std::wstring path = (folder / "store.db").wstring();
        auto writer = OpenKelvoranWriter(path, {.create = true}, result);
        flat = (folder / "flat.bin").string();
        const int fd = ::open(flat.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        off_t offset = 0;
        for (const auto &[key, payload] : payloads) {
            const std::vector<uint8_t> blob =
                BlobEnvelope::Make(kind, payload.data(), payload.size(), compress);
            writer->PutBlob(table, key, blob.data(), blob.size());
            [[maybe_unused]] ssize_t written = ::write(fd, blob.data(), blob.size());
            spans.push_back({offset, blob.size()});
            offset += off_t(blob.size());
            payloadBytes += payload.size();
            largestPayload = std::max(largestPayload, payload.size());
        }
        ::close(fd);
        writer.reset();
        engine = OpenKelvoran(path, {}, result);
    }
    // Reads blob i from the flat file and inflates it into `out`.
    bool PreadUncompress(int fd, size_t i, std::vector<uint8_t> &blob,
                         std::vector<uint8_t> &out) const {
        const auto [offset, length] = spans[i];
        blob.resize(length);
        if (::pread(fd, blob.data(), length, offset) != ssize_t(length))
            return false;
        uLongf size = uLongf(out.size());
        return uncompress(out.data(), &size, blob.data() + 6, uLong(length - 6)) == Z_OK;
    }

    test::TempFolder folder;
    std::unique_ptr<Kelvoran> engine;
    std::string flat;
    std::vector<std::pair<off_t, size_t>> spans;
    size_t payloadBytes = 0;
    size_t largestPayload = 0;
};

// An eye `altitude` metres above the test city's centre looking down, the
// scene's coordinates made UTM 50N first.
struct LookingDown {
    LookingDown(uint32_t sceneId, double altitude) {
        CreatePCS(sceneId, test::kSceneUtm50N);
        kmt::Vector3D centre(test::kCityX, test::kCityY, altitude);
        ProjectedToWorld(centre, sceneId);
        eye = centre;
        view.LookDownFrom(eye);
    }
    kmt::Vector3D eye;
    test::NadirView view;
};

} // namespace scenebench
