/*
 * Converts text between wide characters, UTF-16 units, UTF-16LE bytes and UTF-8, and compares wide
 * texts without regard to case. The conversions do not fail: what cannot be decoded or encoded
 * becomes kReplacement and the rest goes on. UTF-16 decoding is done in Utf16ToWide, which
 * DecodeUtf16Le calls after joining bytes into units; in the other direction the wide
 * EncodeUtf16Le goes through WideToUtf16 first.
 */
#include "platform/text/Utf16.h"
#include <cwctype>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf16(std::u16string &out, char32_t c) {
    char16_t units[2];
    out.append(units, EncodeUtf16(c, units));
}

void AppendUtf8(std::string &out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form. A negative wchar_t arrives here as a
    // huge number and is replaced as well.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+4E2D, for example, splits into 4, 0x38 and 0x2D and gives the bytes E4 B8 AD.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string out;
    // One unit per character is a lower bound; characters above U+FFFF take two, and the string
    // then grows.
    out.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf16(out, static_cast<char32_t>(w));
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            // A high half without a low one after it, or a low half on its own, stands for no
            // character.
            c = kReplacement;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs a sequence of this length. Anything lower is an overlong
        // form, such as C0 80 for zero, and is rejected below.
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        // Checked before the loop, so a sequence cut off by the end of the text is not read past
        // that end.
        bool valid = i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (next & 0x3F);
        }
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Skips one byte instead of the whole sequence, so a good character after a broken
            // lead survives: C3 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += extra + 1;
    }
    return out;
}

std::string EncodeUtf16Le(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string EncodeUtf16Le(std::wstring_view text) {
    return EncodeUtf16Le(WideToUtf16(text));
}

std::wstring DecodeUtf16Le(const void *bytes, size_t size) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    std::u16string units;
    units.reserve(size / 2);
    // Testing i + 1 drops an odd last byte and also makes a size of 0 read nothing.
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    return Utf16ToWide(units);
}

} // namespace platform

namespace platform {

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    // Folding works one character to one, so texts of different length cannot match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

} // namespace platform
