/*
 * Counts the sharers of each label image under one lock. One map leads from file name to image for
 * Find, the other holds the count and the owning reference, and Add and Remove keep the two in
 * step.
 */
#include "labels/SharedTextImageManager.h"

SharedTextImageManager &SharedTextImageManager::instance() {
    static SharedTextImageManager manager;
    return manager;
}

TextImage *SharedTextImageManager::Find(const std::wstring &fileName) {
    LockerGuard guard((Lock(), this));
    const auto found = m_byName.find(fileName);
    return found == m_byName.end() ? nullptr : found->second;
}

void SharedTextImageManager::Add(TextImage *image) {
    if (!image)
        return;
    LockerGuard guard((Lock(), this));
    Share &share = m_shares[image];
    // Only the first Add takes the reference and claims the file name, replacing another image's
    // entry there.
    if (share.count++ == 0) {
        share.image = image;
        m_byName[image->GetFileName()] = image;
    }
}

void SharedTextImageManager::Remove(TextImage *image) {
    // The last reference may delete the image (and stop its video): dropped
    // after the registry's lock is left.
    RefPtr<TextImage> released;
    {
        LockerGuard guard((Lock(), this));
        const auto found = m_shares.find(image);
        if (found == m_shares.end())
            return;
        if (--found->second.count > 0)
            return;
        released = found->second.image;
        const auto named = m_byName.find(image->GetFileName());
        // The name may meanwhile belong to a newer image, whose entry must survive this one's
        // removal.
        if (named != m_byName.end() && named->second == image)
            m_byName.erase(named);
        m_shares.erase(found);
    }
}

size_t SharedTextImageManager::RegisteredCount() {
    LockerGuard guard((Lock(), this));
    return m_shares.size();
}

int32_t SharedTextImageManager::GetShareCount(TextImage *image) {
    LockerGuard guard((Lock(), this));
    const auto found = m_shares.find(image);
    return found == m_shares.end() ? 0 : found->second.count;
}
