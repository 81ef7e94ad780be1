/*
 * Reads and edits INI files by loading the whole file into lines, finding a section and then a key
 * in them and, for a write, changing those lines and saving them all again. Nothing is cached
 * between calls, so a read sees what the file holds at that moment. Lines an edit does not touch
 * keep their text, comments included. The public calls take the mutex; the helpers rely on it
 * being held.
 */
#include "platform/profile/PrivateProfile.h"

#include <cwctype>
#include <mutex>
#include <vector>

#include "platform/file/File.h"
#include "platform/text/CodePage.h"
#include "platform/text/Utf16.h"

namespace platform {
namespace {

// Not recursive: GetPrivateProfileInt reaches the file through GetPrivateProfileString and must
// not lock it first.
std::mutex g_profileMutex;

// Lines are kept without their line ends; utf16 carries the encoding found by Load over to Save.
struct ProfileText {
    std::vector<std::wstring> lines;
    bool utf16 = false;
};

std::wstring Trim(const std::wstring &text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
        ++begin;
    while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool SameName(const std::wstring &a, const std::wstring &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

ProfileText Load(const std::wstring &file) {
    ProfileText profile;
    std::string bytes;
    if (!ReadWholeFile(file, bytes))
        return profile;
    std::wstring text;
    // The casts matter where char is signed: 0xFF would otherwise compare as -1.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
        static_cast<uint8_t>(bytes[1]) == 0xFE) {
        profile.utf16 = true;
        text = DecodeUtf16Le(bytes.data() + 2, bytes.size() - 2);
    } else if (!MultiByteToWide(CP_ACP, bytes, text)) {
        text = Utf8ToWide(bytes);
    }
    size_t start = 0;
    // A line end closes a line and does not open another, so text ending in a line feed gets no
    // extra empty line; blank lines in between are kept.
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        profile.lines.push_back(line);
        start = end + 1;
    }
    return profile;
}

bool Save(const std::wstring &file, const ProfileText &profile) {
    std::wstring text;
    // Each line gets CR LF, so a file with bare LF ends is converted by its first write.
    for (const std::wstring &line : profile.lines)
        text += line + L"\r\n";
    std::string bytes;
    // Text the code page conversion refuses switches the file to UTF-16LE with its byte order
    // mark, which the next Load recognises.
    if (profile.utf16 || !WideToMultiByte(CP_ACP, text, bytes)) {
        bytes.assign(reinterpret_cast<const char *>(kUtf16LeBom), 2);
        bytes += EncodeUtf16Le(text);
    }
    return WriteWholeFile(file, bytes);
}

bool IsSectionHeader(const std::wstring &trimmed, std::wstring *name) {
    if (trimmed.size() < 2 || trimmed[0] != L'[')
        return false;
    // The first closing bracket ends the name and the rest of the line is ignored: "[ Main ] x"
    // names "Main".
    const size_t close = trimmed.find(L']');
    if (close == std::wstring::npos)
        return false;
    *name = Trim(trimmed.substr(1, close - 1));
    return true;
}

bool SplitKeyValue(const std::wstring &trimmed, std::wstring *key, std::wstring *value) {
    if (trimmed.empty() || trimmed[0] == L';')
        return false;
    // The first equals sign splits the line, so "a = b=c" gives the key "a" and the value "b=c".
    const size_t eq = trimmed.find(L'=');
    if (eq == std::wstring::npos)
        return false;
    *key = Trim(trimmed.substr(0, eq));
    *value = Trim(trimmed.substr(eq + 1));
    return true;
}

// Index range [first, last) of the lines of a section body; false when absent.
bool FindSection(const ProfileText &profile, const std::wstring &section, size_t *header,
                 size_t *end) {
    // The first header with this name wins. *header is the header line itself and *end the line
    // after the body: for "[A]", "x=1", "[B]", section A gives 0 and 2.
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        std::wstring name;
        if (!IsSectionHeader(Trim(profile.lines[i]), &name) || !SameName(name, section))
            continue;
        size_t j = i + 1;
        std::wstring ignored;
        while (j < profile.lines.size() && !IsSectionHeader(Trim(profile.lines[j]), &ignored))
            ++j;
        *header = i;
        *end = j;
        return true;
    }
    return false;
}

// Of duplicate keys in the section the first wins. The value still has its quotes.
bool FindKey(const ProfileText &profile, size_t header, size_t end, const std::wstring &key,
             size_t *line, std::wstring *value) {
    for (size_t i = header + 1; i < end; ++i) {
        std::wstring name, text;
        if (SplitKeyValue(Trim(profile.lines[i]), &name, &text) && SameName(name, key)) {
            *line = i;
            *value = text;
            return true;
        }
    }
    return false;
}

std::wstring Unquote(const std::wstring &value) {
    // The size test keeps a lone quote character from being taken as both ends of a pair.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

// The default is trimmed but keeps its quotes. A key present with an empty value gives an empty
// text, not the default.
std::wstring GetPrivateProfileString(const wchar_t *section, const wchar_t *key,
                                     const wchar_t *defaultValue, const std::wstring &file) {
    const std::wstring fallback = defaultValue ? Trim(defaultValue) : std::wstring();
    if (!section || !key)
        return fallback;
    std::lock_guard<std::mutex> lock(g_profileMutex);
    const ProfileText profile = Load(file);
    size_t header = 0, end = 0, line = 0;
    std::wstring value;
    if (!FindSection(profile, Trim(section), &header, &end) ||
        !FindKey(profile, header, end, Trim(key), &line, &value))
        return fallback;
    return Unquote(value);
}

int32_t GetPrivateProfileInt(const wchar_t *section, const wchar_t *key, int32_t defaultValue,
                             const std::wstring &file) {
    const std::wstring text = GetPrivateProfileString(section, key, L"", file);
    if (text.empty())
        return defaultValue;
    size_t i = 0;
    bool negative = false;
    if (text[i] == L'-' || text[i] == L'+')
        negative = text[i++] == L'-';
    uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    // Stops at the first character that is no digit: "12abc" gives 12, and "-0x10" gives -16 with
    // the base and sign found above.
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        uint32_t digit;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<uint32_t>(c - L'0');
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = static_cast<uint32_t>(c - L'a' + 10);
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = static_cast<uint32_t>(c - L'A' + 10);
        else
            break;
        value = value * base + digit; // wraps like the 32-bit Windows parser
    }
    // Negating in unsigned arithmetic lets "-2147483648" through without signed overflow.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

bool WritePrivateProfileString(const wchar_t *section, const wchar_t *key, const wchar_t *value,
                               const std::wstring &file) {
    if (!section)
        return false;
    const std::wstring sectionName = Trim(section);
    // Held until the save is done; otherwise two threads could load the same lines and the later
    // save would drop the other's change.
    std::lock_guard<std::mutex> lock(g_profileMutex);
    ProfileText profile = Load(file);
    size_t header = 0, end = 0;
    const bool hasSection = FindSection(profile, sectionName, &header, &end);
    // The erased range includes the header line. The file is saved even when the section was not
    // there.
    if (!key) {
        if (hasSection)
            profile.lines.erase(profile.lines.begin() + static_cast<long>(header),
                                profile.lines.begin() + static_cast<long>(end));
        return Save(file, profile);
    }
    const std::wstring keyName = Trim(key);
    if (!hasSection) {
        // Deleting a key from an absent section changes nothing, so the file is not written.
        if (!value)
            return true;
        profile.lines.push_back(L"[" + sectionName + L"]");
        profile.lines.push_back(keyName + L"=" + value);
        return Save(file, profile);
    }
    size_t line = 0;
    std::wstring old;
    if (FindKey(profile, header, end, keyName, &line, &old)) {
        if (value)
            profile.lines[line] = keyName + L"=" + value;
        else
            profile.lines.erase(profile.lines.begin() + static_cast<long>(line));
    } else if (value) {
        // After the last non-blank line of the section, before any blank separator.
        size_t insertAt = end;
        // With the header at 0, "x=1" at 1, a blank at 2 and the next header at 3, the new key
        // goes in at 2. In a body of blanks it goes right below the header.
        while (insertAt > header + 1 && Trim(profile.lines[insertAt - 1]).empty())
            --insertAt;
        profile.lines.insert(profile.lines.begin() + static_cast<long>(insertAt),
                             keyName + L"=" + value);
    }
    return Save(file, profile);
}

} // namespace platform
