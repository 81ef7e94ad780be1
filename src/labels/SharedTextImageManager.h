#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/Locker.h"
#include "core/RefPtr.h"
#include "labels/TextImage.h"

// The label images shared by file name: texts that show the same file share
// one TextImage, decoded and uploaded once. A registration holds one
// reference to its image; each Add counts one more sharer.
class SharedTextImageManager : public Locker {
public:
    static SharedTextImageManager &instance();

    // The image registered under `fileName`, or null; adds no reference.
    TextImage *Find(const std::wstring &fileName);
    // Registers an image under its file name with share count 1, or counts
    // one more sharer of a registered one.
    void Add(TextImage *image);
    // One sharer fewer; at 0 the registration (and its reference) goes. An
    // unregistered image is ignored.
    void Remove(TextImage *image);
    // 0 when unregistered.
    int32_t GetShareCount(TextImage *image);
    // Images registered now.
    size_t RegisteredCount();

private:
    SharedTextImageManager() = default;

    struct Share {
        int32_t count = 0;
        RefPtr<TextImage> image;
    };
    std::map<std::wstring, TextImage *> m_byName;
    std::map<TextImage *, Share> m_shares;
};
