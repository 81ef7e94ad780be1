#pragma once

#include <filesystem>
#include <string>

// A resource path as a project file or the host gives it, taken into the
// packer once. Its kind is decided on the text as given: a single leading
// backslash is relative there, while natively it would name the root. The
// file-system form is made once, here; the text is kept only to be given
// back unchanged where the stored form must stay as it was.
class StoredPath {
public:
    explicit StoredPath(const std::wstring &text);

    const std::wstring &Text() const { return m_text; }
    const std::filesystem::path &Native() const { return m_native; }
    bool Empty() const { return m_text.empty(); }

    bool IsLocal() const;
    bool IsService() const;
    // Neither local nor a service: relative, or in placeholder form.
    bool IsOther() const;
    // The system would read such a name only up to the NUL: what is checked
    // would not be what is opened.
    bool HasNul() const { return m_text.find(L'\0') != std::wstring::npos; }
    // True when the text ends with `extension` in any case.
    bool EndsWithNoCase(const wchar_t *extension) const;

private:
    std::wstring m_text;
    int m_kind;
    std::filesystem::path m_native;
};
