#include "platform/oleaut/OleAuto.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>

#include "platform/text/Utf16.h"

namespace platform {

namespace {

// A BSTR's memory: the characters it has room for, the byte length of its
// text (in the four bytes right before the first character, as readers of
// BSTRs expect), the characters and a terminating zero.
struct Header {
    // Counts characters without the terminator and may exceed the current text, which lets
    // ResizeString rewrite a shortened string in place.
    uint32_t capacity;
    // Must stay the last field, since the length has to sit directly before the first character.
    uint32_t byteLength;
};

// Undoes the step Shape takes from block to text. Callers test for null first, as no header lies
// before a null pointer.
Header *HeaderOf(BSTR text) {
    return reinterpret_cast<Header *>(reinterpret_cast<char *>(text) - sizeof(Header));
}

// The length is widened before the terminator is added, so the sum is not made in 32 bits. Three
// characters need 8 + 4 * 2 = 16 bytes.
size_t BlockSize(uint32_t length) {
    return sizeof(Header) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
}

// Marks the block as a BSTR of `length` characters (room for `capacity`)
// and terminates it; the caller writes the characters.
BSTR Shape(void *block, uint32_t capacity, uint32_t length) {
    auto *header = static_cast<Header *>(block);
    header->capacity = capacity;
    header->byteLength = static_cast<uint32_t>(static_cast<size_t>(length) * sizeof(OLECHAR));
    BSTR result = reinterpret_cast<BSTR>(static_cast<char *>(block) + sizeof(Header));
    result[length] = 0;
    return result;
}

// A BSTR of `length` characters whose characters the caller writes: *text
// rewritten where it has room, else its memory resized (moved when it must
// grow) or new memory. Null when memory runs out, *text then unchanged.
BSTR ResizeString(BSTR *text, uint32_t length) {
    // The old capacity is kept: a string with room for 10 characters, cut to 3, can later take 8
    // without a new block.
    if (*text && HeaderOf(*text)->capacity >= length)
        return Shape(HeaderOf(*text), HeaderOf(*text)->capacity, length);
    // realloc acts as malloc for a null pointer and leaves the old block valid on failure, which
    // is why *text is assigned only after the check.
    void *block = std::realloc(*text ? HeaderOf(*text) : nullptr, BlockSize(length));
    if (!block)
        return nullptr;
    *text = Shape(block, length, length);
    return *text;
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length) {
    void *block = std::malloc(BlockSize(length));
    if (!block)
        return nullptr;
    BSTR result = Shape(block, length, length);
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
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

// free needs the address malloc returned, which is the header's, not the text's.
void SysFreeString(BSTR text) {
    if (text)
        std::free(HeaderOf(text));
}

uint32_t SysStringByteLen(BSTR text) {
    return text ? HeaderOf(text)->byteLength : 0;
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
    // Each ASCII byte is one UTF-16 unit, so the byte count is the length; the zeroed characters
    // are overwritten by the loop.
    BSTR result = SysAllocStringLen(nullptr, static_cast<uint32_t>(text.size()));
    for (size_t i = 0; result && i < text.size(); ++i)
        result[i] = static_cast<OLECHAR>(text[i]);
    return result;
}

bool SysReAllocStringLen(BSTR *text, const OLECHAR *chars, uint32_t length) {
    // This writes the terminator and may move the block before the copy below, so characters taken
    // from the old string could already be changed or gone.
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
    // Tests the exact kind: a value with VT_BYREF or VT_ARRAY added is emptied without freeing
    // what it points at. A second call finds VT_EMPTY and frees nothing.
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    VariantInit(value);
    return 0;
}

namespace {

[[noreturn]] void Mismatch(const char *what) {
    throw VariantConversionError(DISP_E_TYPEMISMATCH, what);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring_view TrimBlanks(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A decimal number: sign, digits with an optional point, optional exponent.
// strtod alone would take "inf", "nan" and hexadecimal, which OLE refuses.
bool ParseNumber(std::wstring_view text, double &value) {
    // Malformed text gives false and leaves the error to the caller, while a well-formed number
    // beyond the range of a double throws here.
    text = TrimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && std::iswdigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == L'.') {
        ++i;
        while (i < text.size() && std::iswdigit(text[i]))
            ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." does
    // not.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        ++i;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < text.size() && std::iswdigit(text[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // Leftover characters refuse the text: "0x10" stops at the x.
    if (i != text.size())
        return false;
    std::string narrow(text.begin(), text.end());
    value = std::strtod(narrow.c_str(), nullptr);
    // strtod turns a text such as "1e999" into infinity.
    if (!std::isfinite(value))
        throw VariantConversionError(DISP_E_OVERFLOW, "number out of range");
    return true;
}

} // namespace

std::wstring VariantNumberText(double value) {
    if (value == 0.0)
        return L"0"; // also -0
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    // "1E+020"-style exponents are written without leading zeros.
    const size_t e = text.find('E');
    if (e != std::string::npos) {
        // Skips the E and its sign; the last digit is kept even when it is zero. "1E-05" becomes
        // "1E-5".
        size_t digits = e + 2;
        while (digits + 1 < text.size() && text[digits] == '0')
            text.erase(digits, 1);
    }
    return std::wstring(text.begin(), text.end());
}

double _variant_t::ToDouble() const {
    switch (m_vt) {
    case VT_EMPTY:
        return 0.0;
    case VT_INT:
    case VT_BOOL:
        return m_int;
    case VT_R8:
        return m_double;
    case VT_BSTR: {
        double value = 0.0;
        if (!ParseNumber(m_text, value))
            Mismatch("text is not a number");
        return value;
    }
    default:
        Mismatch("variant kind cannot become a number");
    }
}

int32_t _variant_t::ToInt() const {
    if (m_vt == VT_INT || m_vt == VT_BOOL)
        return m_int;
    // Rounding comes before the range test, so 2147483647.4 still fits; 2.5 gives 2 and 3.5 gives
    // 4.
    const double value = std::nearbyint(ToDouble()); // half to even by default
    // Written as a negated range so that NaN, which fails both comparisons, throws as well.
    if (!(value >= std::numeric_limits<int32_t>::min() &&
          value <= std::numeric_limits<int32_t>::max()))
        throw VariantConversionError(DISP_E_OVERFLOW, "number out of the integer range");
    return static_cast<int32_t>(value);
}

bool _variant_t::ToBool() const {
    if (m_vt == VT_BSTR) {
        const std::wstring_view text = TrimBlanks(m_text);
        if (EqualsIgnoringCase(text, L"true"))
            return true;
        if (EqualsIgnoringCase(text, L"false"))
            return false;
    }
    // Text other than the two words must be a number: "0" is false, "2" is true and "yes" throws
    // DISP_E_TYPEMISMATCH.
    return ToDouble() != 0.0;
}

std::wstring _variant_t::ToText() const {
    switch (m_vt) {
    case VT_EMPTY:
        return {};
    case VT_INT:
    case VT_BOOL:
        // A true value comes out as "-1", its stored number, not as a word.
        return std::to_wstring(m_int);
    case VT_R8:
        return VariantNumberText(m_double);
    case VT_BSTR:
        return m_text;
    default:
        Mismatch("variant kind cannot become text");
    }
}

bool _variant_t::operator==(const _variant_t &other) const {
    if (m_vt != other.m_vt)
        return false;
    switch (m_vt) {
    case VT_INT:
    case VT_BOOL:
        return m_int == other.m_int;
    case VT_R8:
        return m_double == other.m_double;
    case VT_BSTR:
        return m_text == other.m_text;
    default:
        return true;
    }
}

} // namespace platform
