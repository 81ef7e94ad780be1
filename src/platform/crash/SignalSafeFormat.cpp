/*
 * Formats printf-style text into a caller's UTF-16 buffer with no allocation, locale or C library
 * formatter. SignalSafeFormatV walks the format, reads flags, width and length prefix, and hands
 * each argument to a helper that converts it and writes it to a shared Sink. The sink drops
 * whatever exceeds the capacity, so the helpers need no bounds checks, and its count becomes the
 * result. No terminating zero is written; callers have to go by that count.
 */
#include "platform/crash/SignalSafeFormat.h"

namespace platform {
namespace {

class Sink {
public:
    Sink(char16_t *out, size_t capacity) : m_out(out), m_capacity(capacity) {}
    void Put(char16_t unit) {
        if (m_count < m_capacity)
            m_out[m_count++] = unit;
    }
    void PutCodePoint(uint32_t c) {
        // Surrogate values and anything beyond U+10FFFF are not characters and become U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x10000) {
            Put(static_cast<char16_t>(c));
        } else {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give 0xD83D
            // and lower ten bits 0xDE00.
            c -= 0x10000;
            Put(static_cast<char16_t>(0xD800 + (c >> 10)));
            Put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    size_t Count() const { return m_count; }

private:
    char16_t *m_out;
    size_t m_capacity;
    size_t m_count = 0;
};

void PutPadded(Sink &sink, const char *digits, size_t length, int width, bool left, char pad) {
    // Counted with the sign still included, so -42 at width 6 with zero padding gets three zeros:
    // -00042.
    int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
    if (!left) {
        // Zero padding goes after a minus sign.
        if (pad == '0' && length > 0 && digits[0] == '-') {
            sink.Put(u'-');
            ++digits;
            --length;
        }
        while (padding-- > 0)
            sink.Put(static_cast<char16_t>(pad));
    }
    for (size_t i = 0; i < length; ++i)
        sink.Put(static_cast<char16_t>(digits[i]));
    while (left && padding-- > 0)
        sink.Put(u' ');
}

size_t FormatUnsigned(char *buffer, uint64_t value, unsigned base, bool upper) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Enough for 64 bits, which take at most 20 decimal digits; base 2 would not fit.
    char reversed[24];
    size_t n = 0;
    // The test comes last so that zero still yields one digit.
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = reversed[n - 1 - i];
    return n;
}

// Decodes UTF-8; bytes that do not form a character come out as U+FFFD.
void PutUtf8(Sink &sink, const char *text, int width, bool left) {
    size_t length = 0;
    // Width counts characters, not bytes: continuation bytes are skipped, so a two-byte letter
    // takes one column.
    for (const char *p = text; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
            ++length;
    int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
    while (!left && padding-- > 0)
        sink.Put(u' ');
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        uint32_t c = *p;
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        // A stray continuation byte, or one from 0xF8 up, cannot start a character; it is replaced
        // and skipped alone.
        if (extra < 0) {
            sink.PutCodePoint(0xFFFD);
            ++p;
            continue;
        }
        // Keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following bytes.
        c &= extra == 0 ? 0x7F : (0x3F >> extra);
        int k = 1;
        // The terminating zero is no continuation byte, so a cut-off sequence stops here without
        // reading past the end.
        for (; k <= extra && (p[k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (p[k] & 0x3F);
        if (k <= extra) {
            sink.PutCodePoint(0xFFFD);
            // Resumes at the byte that broke the sequence: E2 82 41 gives one U+FFFD, then the
            // letter A.
            p += k;
            continue;
        }
        sink.PutCodePoint(c);
        p += extra + 1;
    }
    while (left && padding-- > 0)
        sink.Put(u' ');
}

void PutWide(Sink &sink, const wchar_t *text, int width, bool left) {
    size_t length = 0;
    while (text[length])
        ++length;
    int padding = width > static_cast<int>(length) ? width - static_cast<int>(length) : 0;
    while (!left && padding-- > 0)
        sink.Put(u' ');
    for (size_t i = 0; i < length; ++i)
        sink.PutCodePoint(static_cast<uint32_t>(text[i]));
    while (left && padding-- > 0)
        sink.Put(u' ');
}

} // namespace

size_t SignalSafeFormatV(char16_t *out, size_t capacity, const wchar_t *format, va_list argsIn) {
    Sink sink(out, capacity);
    if (!format)
        return 0;
    va_list args;
    // Works on a copy, so the caller's list keeps its position.
    va_copy(args, argsIn);
    for (const wchar_t *p = format; *p;) {
        if (*p != L'%') {
            sink.PutCodePoint(static_cast<uint32_t>(*p++));
            continue;
        }
        ++p;
        bool left = false;
        char pad = ' ';
        for (; *p == L'-' || *p == L'0'; ++p) {
            if (*p == L'-')
                left = true;
            else
                pad = '0';
        }
        // Left alignment overrides zero padding, since zeros after a number would change its
        // value.
        if (left)
            pad = ' ';
        int width = 0;
        while (*p >= L'0' && *p <= L'9')
            width = width * 10 + (*p++ - L'0');
        int longs = 0;
        bool narrow = false;
        // The Windows prefix I64 counts as two l's. Any nonzero count reads a 64-bit argument.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            longs = 2;
            p += 3;
        }
        while (*p == L'l') {
            ++longs;
            ++p;
        }
        if (*p == L'h') {
            narrow = true;
            ++p;
        }
        const wchar_t conversion = *p;
        // A format that ends inside a conversion stops here; the text so far is kept.
        if (!conversion)
            break;
        ++p;
        char digits[24];
        switch (conversion) {
        case L'd':
        case L'i': {
            const int64_t value = longs ? va_arg(args, long long) : va_arg(args, int);
            size_t n = 0;
            uint64_t magnitude = static_cast<uint64_t>(value);
            if (value < 0) {
                digits[n++] = '-';
                // Negated as unsigned, so the lowest 64-bit value becomes 2^63 without signed
                // overflow.
                magnitude = 0 - magnitude;
            }
            n += FormatUnsigned(digits + n, magnitude, 10, false);
            PutPadded(sink, digits, n, width, left, pad);
            break;
        }
        case L'u':
        case L'x':
        case L'X': {
            const uint64_t value = longs ? va_arg(args, unsigned long long)
                                         : static_cast<uint64_t>(va_arg(args, unsigned int));
            const size_t n =
                FormatUnsigned(digits, value, conversion == L'u' ? 10 : 16, conversion == L'X');
            PutPadded(sink, digits, n, width, left, pad);
            break;
        }
        case L'c':
            sink.PutCodePoint(static_cast<uint32_t>(va_arg(args, int)));
            break;
        case L's':
        case L'S': {
            // Plain %s takes wide text; %hs and %S take UTF-8. The argument's type has to match,
            // as nothing can check it.
            if (narrow || conversion == L'S') {
                const char *text = va_arg(args, const char *);
                PutUtf8(sink, text ? text : "(null)", width, left);
            } else {
                const wchar_t *text = va_arg(args, const wchar_t *);
                PutWide(sink, text ? text : L"(null)", width, left);
            }
            break;
        }
        case L'%':
            sink.Put(u'%');
            break;
        default:
            // An unknown conversion prints its own letter and takes no argument.
            sink.PutCodePoint(static_cast<uint32_t>(conversion));
            break;
        }
    }
    va_end(args);
    return sink.Count();
}

size_t SignalSafeFormat(char16_t *out, size_t capacity, const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = SignalSafeFormatV(out, capacity, format, args);
    va_end(args);
    return n;
}

} // namespace platform
