#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Vector3D.h"
#include "platform/gdi/GdiBitmap.h"

// One point of interest of a window's scene. The scene keeps the records in
// a list under its POI lock; a record is a plain value there (the list sorts
// and closes gaps by copying), and what it owns is freed only by Release.
struct PoiRecord {
    kmt::Vector3D position;     // world metres
    kmt::Vector3D drawPosition; // icon anchor relative to the render origin, set by each pick
    float distance = 0.0f;      // from the eye, set by each pick
    float visibleDistance = 0.0f; // types above kAlwaysVisibleType hide beyond it
    uint32_t id = 0;
    uint8_t type = 0; // tag image index
    std::optional<std::wstring> name;
    std::optional<std::wstring> info;
    uint32_t iconTexture = 0; // GL name made from iconBitmap on first use
    HBITMAP iconBitmap = nullptr;
    float size = 1.0f;

    // Types up to this one are shown at any distance up to the horizon.
    static constexpr uint8_t kAlwaysVisibleType = 10;
    // Double-clicking a POI of this type flies to it from straight above.
    static constexpr uint8_t kOverheadType = 255;

    PoiRecord() = default;
    PoiRecord(uint32_t id_, uint8_t type_, float visibleDistance_, const kmt::Vector3D &position_,
              const wchar_t *name_, const wchar_t *info_, float size_ = 1.0f,
              HBITMAP bitmap = nullptr)
        : position(position_), visibleDistance(visibleDistance_), id(id_), type(type_),
          iconBitmap(bitmap), size(size_) {
        SetName(name_);
        SetInfo(info_);
    }

    // A null text changes nothing.
    void SetName(const wchar_t *text) {
        if (text)
            name = std::wstring(text);
    }
    void SetInfo(const wchar_t *text) {
        if (text)
            info = std::wstring(text);
    }
    bool HiddenByDistance() const {
        return type > kAlwaysVisibleType && !(visibleDistance > distance);
    }

    // Frees the texts and the bitmap and hands back the texture name (0 when
    // there was none): the caller deletes it on a thread with a GL context.
    uint32_t Release() {
        name.reset();
        info.reset();
        if (iconBitmap)
            platform::DeleteObject(iconBitmap);
        iconBitmap = nullptr;
        const uint32_t released = iconTexture;
        iconTexture = 0;
        return released;
    }
};
