/*
 * Classifies a path once from its original text and keeps that kind beside the native form, so the
 * kind queries only compare a stored value.
 */
#include "scene/StoredPath.h"

#include <algorithm>
#include <cwctype>

#include "platform/file/File.h"
#include "platform/sendrik/CommonFunc.h"

StoredPath::StoredPath(const std::wstring &text)
    : m_text(text), m_kind(platform::GetCommonFunc()->ClassifyPath(text.c_str())),
      m_native(platform::ToNativePath(text)) {}

bool StoredPath::IsLocal() const {
    return m_kind == platform::ICommonFunc::kLocalPath;
}

bool StoredPath::IsService() const {
    return m_kind == platform::ICommonFunc::kServicePath;
}

bool StoredPath::IsOther() const {
    return m_kind == platform::ICommonFunc::kOtherPath;
}

bool StoredPath::EndsWithNoCase(const wchar_t *extension) const {
    const std::wstring suffix(extension);
    // Keeps the start of the compared tail inside the text: "a.PNG" against ".png" starts at 5 - 4
    // = 1, while a shorter text fails here.
    if (m_text.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), m_text.end() - suffix.size(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}
