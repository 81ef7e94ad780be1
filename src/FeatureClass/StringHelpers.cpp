/*
 * Allocates from the C heap and converts text between wide, OEM, ANSI and UTF-8. A conversion
 * first fills a standard string, which HeapCopy then duplicates into a malloc buffer; that is why
 * CPFree can release the result of any function here that returns a pointer. Null comes back when
 * the conversion or the allocation fails.
 */
#include "FeatureClass/StringHelpers.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/text/CodePage.h"

namespace {

char *HeapCopy(std::string_view text) {
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy) {
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
    }
    return copy;
}

wchar_t *HeapCopy(std::wstring_view text) {
    // The allocation counts bytes and wmemcpy counts characters: three characters need room for
    // four wide ones, 16 bytes where wchar_t has 4.
    auto *copy = static_cast<wchar_t *>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) {
        std::wmemcpy(copy, text.data(), text.size());
        copy[text.size()] = L'\0';
    }
    return copy;
}

char *Recode(const char *text, uint32_t from, uint32_t to) {
    std::string out;
    if (!text || !platform::RecodeText(from, to, text, out))
        return nullptr;
    return HeapCopy(out);
}

} // namespace

void *CPCalloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

void *CPMalloc(size_t size) {
    return std::malloc(size);
}

// As with realloc, a null result for a non-zero size leaves the old block valid and still the
// caller's to free.
void *CPRealloc(void *block, size_t size) {
    return std::realloc(block, size);
}

void CPFree(void *block) {
    std::free(block);
}

wchar_t *CPStrdup(const wchar_t *text) {
    // A string view must not be built from a null pointer, so null is replaced before the view is
    // made.
    return HeapCopy(std::wstring_view(text ? text : L""));
}

char *CPStrdup(const char *text) {
    return HeapCopy(std::string_view(text ? text : ""));
}

char *CPWChar2Char(const wchar_t *text) {
    if (!text)
        return nullptr;
    std::string out;
    if (!platform::WideToMultiByteWithDefault(platform::CP_OEMCP, text, out))
        return nullptr;
    return HeapCopy(out);
}

char *CPTChar2Char(const wchar_t *text) {
    return CPWChar2Char(text);
}

char *CPWChar2UTF8Char(const wchar_t *text) {
    return CPWChar2Char(text);
}

wchar_t *CPChar2WChar(const char *text) {
    if (!text || !*text)
        return nullptr;
    std::wstring wide;
    if (!platform::MultiByteToWide(platform::CP_ACP, text, wide))
        return nullptr;
    return HeapCopy(wide);
}

wchar_t *CPChar2TChar(const char *text) {
    return CPChar2WChar(text);
}

char *CPChar2UTF8Char(const char *text) {
    return Recode(text, platform::CP_OEMCP, platform::CP_UTF8);
}

char *CPUTF8Char2Char(const char *text) {
    return Recode(text, platform::CP_UTF8, platform::CP_OEMCP);
}

// The bytes are read as UTF-8 and come back in the OEM page; only the pointer type differs from
// CPUTF8Char2Char.
char *CPByte2UTF8Char(const unsigned char *text) {
    return CPUTF8Char2Char(reinterpret_cast<const char *>(text));
}

// Reads the OEM page, whereas CPChar2WChar reads the ANSI one, so the same non-ASCII bytes can
// give different text.
std::wstring CPChar2CString(const char *text) {
    std::wstring wide;
    if (text)
        platform::MultiByteToWide(platform::CP_OEMCP, text, wide);
    return wide;
}
