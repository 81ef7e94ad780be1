/*
 * Formats printf-style text into wide strings and caller buffers, accepting both C and Microsoft
 * size spellings. FormatWideV parses each directive itself, fetches the matching argument and
 * appends the result: numbers go through snprintf with a rebuilt narrow format, while strings,
 * characters and pointers are padded by Pad. The narrow path is different: WithCSizeSpellings
 * rewrites the format and vsnprintf does everything else. Arguments are taken strictly in order,
 * so one fetched with the wrong type would spoil those after it.
 */
#include "platform/text/WideFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/text/CodePage.h"

namespace platform {
namespace {

// The size decides which type FormatInteger takes from the argument list; several spellings share
// one value or one branch there.
enum class Size {
    Default,
    Char,
    Short,
    Long,
    LongLong,
    SizeT,
    PtrDiff,
    IntMax,
    LongDouble,
    Int32,
    Int64
};

// One parsed directive. A width or precision of -1 means that none was given, which differs from
// 0: "%.0f" prints no decimals, while "%f" prints six.
struct Directive {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    Size size = Size::Default;
    bool forceNarrow = false; // 'h' on a string or character
    bool forceWide = false;   // 'l' or 'w' on a string or character
};

// Pads with blanks up to the width and never cuts. The text "abc" with width 5 gets two blanks, in
// front by default or behind with leftAlign; an absent width of -1 counts as 0. The 0 flag has no
// effect here.
void Pad(std::wstring &out, const std::wstring &text, const Directive &directive) {
    const size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
    if (text.size() >= width) {
        out += text;
        return;
    }
    const std::wstring padding(width - text.size(), L' ');
    if (directive.leftAlign)
        out += text + padding;
    else
        out += padding + text;
}

std::wstring Widen(const char *ascii) {
    std::wstring out;
    // Going through unsigned char maps a byte such as 0xE9 to U+00E9, where a signed char would
    // give a negative value.
    for (const char *p = ascii; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

std::wstring FromNarrow(const char *text, size_t length) {
    std::wstring wide;
    if (MultiByteToWide(CP_ACP, std::string_view(text, length), wide))
        return wide;
    // Bytes the code page rejects still show, one character per byte.
    return Widen(std::string(text, length).c_str());
}

// Puts the directive back together for snprintf, with the size modifier of the type actually
// passed instead of the one in the source format. Flags "0", width 8, modifier "ll" and conversion
// X give "%08llX". Since flags and width are included, number results need no Pad afterwards.
std::string NumericFormat(const Directive &directive, const char *lengthModifier, wchar_t conversion) {
    std::string f = "%" + directive.flags;
    if (directive.width >= 0)
        f += std::to_string(directive.width);
    if (directive.precision >= 0)
        f += "." + std::to_string(directive.precision);
    f += lengthModifier;
    f.push_back(static_cast<char>(conversion));
    return f;
}

template <class T> std::wstring FormatNumber(const std::string &format, T value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    if (n < 0)
        return std::wstring();
    // snprintf returns the length it needs without the terminator, so a result of exactly 512 does
    // not fit either. The second pass then gets n + 1 bytes, for instance 601 for a number printed
    // with width 600.
    if (static_cast<size_t>(n) < sizeof buffer)
        return Widen(buffer);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format.c_str(), value);
    return Widen(big.c_str());
}

// Takes args by reference so that what is fetched here also moves the caller's list on to the next
// argument.
std::wstring FormatInteger(const Directive &directive, wchar_t conversion, va_list &args) {
    const bool isSigned = conversion == L'd' || conversion == L'i';
    long long sValue = 0;
    unsigned long long uValue = 0;
    // Each case fetches the promoted or full-width type, narrows it, and keeps a signed and an
    // unsigned reading. The unsigned one goes through the narrow type first: an int of -1 printed
    // with x gives ffffffff, not sixteen f's, although the value is later passed as long long.
    switch (directive.size) {
    case Size::Char:
        sValue = static_cast<signed char>(va_arg(args, int));
        uValue = static_cast<unsigned char>(sValue);
        break;
    case Size::Short:
        sValue = static_cast<short>(va_arg(args, int));
        uValue = static_cast<unsigned short>(sValue);
        break;
    case Size::Long:
        sValue = va_arg(args, long);
        uValue = static_cast<unsigned long>(sValue);
        break;
    case Size::LongLong:
    case Size::Int64:
    case Size::IntMax:
        sValue = va_arg(args, long long);
        uValue = static_cast<unsigned long long>(sValue);
        break;
    case Size::SizeT:
    case Size::PtrDiff:
        sValue = static_cast<long long>(va_arg(args, ptrdiff_t));
        uValue = static_cast<size_t>(sValue);
        break;
    default: // int, Int32
        sValue = va_arg(args, int);
        uValue = static_cast<unsigned int>(sValue);
        break;
    }
    // Both readings are 64 bits wide by now, so "ll" fits whatever size the directive named.
    const std::string format = NumericFormat(directive, "ll", conversion);
    return isSigned ? FormatNumber(format, sValue) : FormatNumber(format, uValue);
}

std::wstring FormatString(const Directive &directive, bool wide, va_list &args) {
    std::wstring text;
    if (wide) {
        const wchar_t *s = va_arg(args, const wchar_t *);
        // A null pointer prints a marker; it is checked before any length is measured.
        if (!s)
            text = L"(null)";
        else if (directive.precision >= 0)
            text.assign(s, wcsnlen(s, static_cast<size_t>(directive.precision)));
        else
            text = s;
    } else {
        // The argument is 8-bit text in the current ANSI code page, which FromNarrow turns into
        // wide characters.
        const char *s = va_arg(args, const char *);
        if (!s)
            text = L"(null)";
        else
            text =
                FromNarrow(s, directive.precision >= 0 ? strnlen(s, static_cast<size_t>(directive.precision))
                                                  : std::strlen(s));
        if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision))
            text.resize(static_cast<size_t>(directive.precision));
    }
    return text;
}

} // namespace

// Walks the format once, copying plain characters and handling directives in the order flags,
// width, precision, size, conversion. A null format gives an empty string.
std::wstring FormatWideV(const wchar_t *format, va_list argsIn) {
    std::wstring out;
    if (!format)
        return out;
    va_list args;
    // Works on a copy, so the caller's list keeps its position and can be used again. The copy is
    // also a true va_list object that the helpers can take by reference.
    va_copy(args, argsIn);
    const wchar_t *p = format;
    while (*p) {
        if (*p != L'%') {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == L'%') {
            out.push_back(L'%');
            ++p;
            continue;
        }
        Directive directive;
        // The test of *p is needed because wcschr also finds the terminator. A leading 0 is taken
        // here as a flag, so "%08d" ends up with flag 0 and width 8.
        while (*p && std::wcschr(L"-+ #0", *p)) {
            if (*p == L'-')
                directive.leftAlign = true;
            directive.flags.push_back(static_cast<char>(*p++));
        }
        if (*p == L'*') {
            directive.width = va_arg(args, int);
            // A negative width from an argument means left alignment: -6 becomes the flag '-' and
            // width 6. The flag is for snprintf, leftAlign is for Pad.
            if (directive.width < 0) {
                directive.leftAlign = true;
                directive.flags.push_back('-');
                directive.width = -directive.width;
            }
            ++p;
        } else if (*p >= L'0' && *p <= L'9') {
            directive.width = 0;
            while (*p >= L'0' && *p <= L'9')
                directive.width = directive.width * 10 + (*p++ - L'0');
        }
        if (*p == L'.') {
            ++p;
            // A point without digits means precision 0. A negative precision from an argument is
            // treated as absent, since later code tests for >= 0.
            directive.precision = 0;
            if (*p == L'*') {
                directive.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9')
                    directive.precision = directive.precision * 10 + (*p++ - L'0');
            }
        }
        // Length modifiers, C and Microsoft spellings.
        if (p[0] == L'h' && p[1] == L'h') {
            directive.size = Size::Char, directive.forceNarrow = true, p += 2;
        } else if (*p == L'h') {
            // Tested after "hh", which would otherwise be taken for a single h followed by an
            // unknown conversion.
            directive.size = Size::Short, directive.forceNarrow = true, ++p;
        } else if (p[0] == L'l' && p[1] == L'l') {
            directive.size = Size::LongLong, p += 2;
        } else if (*p == L'l' || *p == L'w') {
            directive.size = Size::Long, directive.forceWide = true, ++p;
        } else if (*p == L'L') {
            directive.size = Size::LongDouble, ++p;
        } else if (*p == L'q') {
            directive.size = Size::LongLong, ++p;
        } else if (*p == L'j') {
            directive.size = Size::IntMax, ++p;
        } else if (*p == L'z') {
            directive.size = Size::SizeT, ++p;
        } else if (*p == L't') {
            directive.size = Size::PtrDiff, ++p;
        } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            directive.size = Size::Int64, p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            directive.size = Size::Int32, p += 3;
        } else if (*p == L'I') {
            directive.size = Size::SizeT, ++p;
        }
        const wchar_t conversion = *p;
        // The format ended inside a directive; the unfinished piece prints nothing and fetches no
        // value argument.
        if (!conversion)
            break;
        ++p;
        switch (conversion) {
        case L'd':
        case L'i':
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            out += FormatInteger(directive, conversion, args);
            break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            // The type fetched must match what the caller passed: long double travels differently
            // from double in a variable argument list.
            if (directive.size == Size::LongDouble)
                out +=
                    FormatNumber(NumericFormat(directive, "L", conversion), va_arg(args, long double));
            else
                out += FormatNumber(NumericFormat(directive, "", conversion), va_arg(args, double));
            break;
        case L'p': {
            const void *pointer = va_arg(args, const void *);
            char buffer[32];
            // Two hex digits per byte with leading zeros, so a 64-bit pointer of 0x1234 prints as
            // 0000000000001234 without a prefix.
            std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(sizeof(void *) * 2),
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
            Pad(out, Widen(buffer), directive);
            break;
        }
        case L'c':
        case L'C': {
            // In a wide format the lower-case letter means a wide character unless h narrows it,
            // and the capital means a narrow one unless l or w widens it. Strings below follow the
            // same rule.
            const bool wide = conversion == L'c' ? !directive.forceNarrow : directive.forceWide;
            const int value = va_arg(args, int);
            std::wstring text;
            if (wide) {
                text.push_back(static_cast<wchar_t>(value));
            } else {
                const char byte = static_cast<char>(value);
                text = FromNarrow(&byte, 1);
            }
            Pad(out, text, directive);
            break;
        }
        case L's':
        case L'S': {
            const bool wide = conversion == L's' ? !directive.forceNarrow : directive.forceWide;
            Pad(out, FormatString(directive, wide, args), directive);
            break;
        }
        case L'n':
            // Writing through an argument pointer is never wanted from a log format.
            (void)va_arg(args, void *);
            break;
        default:
            // Unknown conversion: print it as written, like the Windows formatter.
            out.push_back(conversion);
            break;
        }
    }
    va_end(args);
    return out;
}

std::wstring FormatWide(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = FormatWideV(format, args);
    va_end(args);
    return out;
}

// Returns the length when the whole text fits, otherwise -1 with the cut text left in the buffer,
// terminated. With capacity 4, "abc" returns 3, while "abcd" stores "abc" and returns -1.
int FormatWideToBuffer(wchar_t *buffer, size_t capacity, const wchar_t *format, va_list args) {
    if (!buffer || capacity == 0)
        return -1;
    // Set before the format is checked, so a null format leaves an empty string behind.
    buffer[0] = L'\0';
    if (!format)
        return -1;
    const std::wstring text = FormatWideV(format, args);
    const size_t count = text.size() < capacity ? text.size() : capacity - 1;
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
    return count == text.size() ? static_cast<int>(count) : -1;
}

namespace {

// The Microsoft size spellings in C's: %I64x becomes %llx, %I32d %d and %Id
// %zd. glibc reads a bare I as its alternative-digits flag and the 64 as a
// width, which pads the number to 64 columns.
std::string WithCSizeSpellings(const char *format) {
    std::string out;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        out += *p++;
        // Copying both signs together keeps the second one of "%%" from being read as the start of
        // a directive.
        if (*p == '%') {
            out += *p++;
            continue;
        }
        // Flags, width and precision pass through unchanged. The test of *p stops at the
        // terminator, which strchr would count as found.
        while (*p && std::strchr("-+ #0123456789.*", *p))
            out += *p++;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            out += "ll";
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            // Nothing replaces I32, since int is what a directive without a size modifier takes.
            p += 3;
        } else if (p[0] == 'I' && p[1] && std::strchr("diouxX", p[1])) {
            out += 'z';
            ++p;
        }
    }
    return out;
}

} // namespace

int FormatNarrowToBuffer(char *buffer, size_t capacity, const char *format, va_list args) {
    if (!buffer || capacity == 0)
        return -1;
    buffer[0] = '\0';
    if (!format)
        return -1;
    const std::string cFormat = WithCSizeSpellings(format);
    va_list copy;
    // vsnprintf consumes the list it is given, so it gets a copy and the caller's stays usable.
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, capacity, cFormat.c_str(), copy);
    va_end(copy);
    // A formatting error may leave partial output, so the buffer is emptied again.
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // n is the length the full text needs. When that does not fit, the buffer holds the cut,
    // terminated text and the result is -1, as in the wide variant.
    return static_cast<size_t>(n) < capacity ? n : -1;
}

} // namespace platform
