#include "platform/oleaut/OleAuto.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/text/Utf16.h"

namespace platform {

namespace {

// The byte length sits in the four bytes before the first character.
uint32_t *Prefix(BSTR text) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(text) - sizeof(uint32_t));
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length) {
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    auto *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    BSTR result = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(const OLECHAR *text) {
    if (!text)
        return nullptr;
    uint32_t length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(Prefix(text));
}

uint32_t SysStringByteLen(BSTR text) {
    if (!text)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, Prefix(text), sizeof bytes);
    return bytes;
}

uint32_t SysStringLen(BSTR text) {
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

BSTR SysAllocStringFromWide(std::wstring_view text) {
    const std::u16string units = WideToUtf16(text);
    return SysAllocStringLen(units.data(), static_cast<uint32_t>(units.size()));
}

BSTR SysAllocStringFromUtf8(std::string_view text) {
    // Most field values are plain ASCII: one copy, no intermediate strings.
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return SysAllocStringFromWide(Utf8ToWide(text));
    BSTR result = SysAllocStringLen(nullptr, static_cast<uint32_t>(text.size()));
    for (size_t i = 0; result && i < text.size(); ++i)
        result[i] = static_cast<OLECHAR>(text[i]);
    return result;
}

namespace {

// A BSTR of `length` characters whose characters the caller writes: *text's
// memory resized (moved when it must grow), else new. Null when memory runs
// out, *text then unchanged.
BSTR ResizeString(BSTR *text, uint32_t length) {
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    const size_t size = sizeof(uint32_t) + bytes + sizeof(OLECHAR);
    void *old = *text ? Prefix(*text) : nullptr;
    // A block that already holds the text is rewritten without asking the
    // allocator at all (texts of one field tend to be alike in length).
    auto *block = static_cast<char *>(old && malloc_usable_size(old) >= size
                                          ? old
                                          : std::realloc(old, size));
    if (!block)
        return nullptr;
    const uint32_t byteLength = static_cast<uint32_t>(bytes);
    std::memcpy(block, &byteLength, sizeof byteLength);
    BSTR result = reinterpret_cast<BSTR>(block + sizeof(uint32_t));
    result[length] = 0;
    *text = result;
    return result;
}

} // namespace

bool SysReAllocStringLen(BSTR *text, const OLECHAR *chars, uint32_t length) {
    BSTR result = ResizeString(text, length);
    if (!result)
        return false;
    if (chars)
        std::memcpy(result, chars, static_cast<size_t>(length) * sizeof(OLECHAR));
    else
        std::memset(result, 0, static_cast<size_t>(length) * sizeof(OLECHAR));
    return true;
}

bool SysReAllocStringFromUtf8(BSTR *text, std::string_view utf8) {
    bool ascii = true;
    for (const char c : utf8)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) {
        const std::u16string units = WideToUtf16(Utf8ToWide(utf8));
        return SysReAllocStringLen(text, units.data(), static_cast<uint32_t>(units.size()));
    }
    BSTR result = ResizeString(text, static_cast<uint32_t>(utf8.size()));
    if (!result)
        return false;
    for (size_t i = 0; i < utf8.size(); ++i)
        result[i] = static_cast<OLECHAR>(utf8[i]);
    return true;
}

std::wstring WideFromBstr(BSTR text) {
    if (!text)
        return {};
    return Utf16ToWide(std::u16string_view(text, SysStringLen(text)));
}

void VariantInit(VARIANT *value) {
    if (value)
        std::memset(value, 0, sizeof *value);
}

int32_t VariantClear(VARIANT *value) {
    if (!value)
        return 0;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    VariantInit(value);
    return 0;
}

} // namespace platform
