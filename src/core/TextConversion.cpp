/*
 * Converts 8-bit text to wide strings and GUIDs through the platform layer, writing into storage
 * the caller owns.
 */
#include "core/TextConversion.h"

#include <cwchar>

#include "platform/text/CodePage.h"

wchar_t *AnsiToWide(wchar_t *out, const char *ansiText, int capacity, uint32_t codePage) {
    if (!out || !ansiText)
        return nullptr;
    if (capacity <= 0)
        return nullptr;
    out[0] = L'\0';
    std::wstring wide;
    if (!platform::MultiByteToWide(codePage, ansiText, wide))
        return nullptr;
    // Counts the terminator: three wide characters need a capacity of 4. Text that is too long is
    // refused whole, never cut.
    if (wide.size() + 1 > static_cast<size_t>(capacity))
        return nullptr;
    std::wmemcpy(out, wide.c_str(), wide.size() + 1);
    return out;
}

std::wstring &CStringFromAnsi(std::wstring &out, const char *ansiText) {
    out.clear();
    if (ansiText)
        platform::MultiByteToWide(platform::CP_OEMCP, ansiText, out);
    return out;
}

platform::GUID &StringToGuid(platform::GUID &out, const char *text) {
    out = platform::GUID{};
    platform::UuidFromString(text, &out);
    return out;
}
