/*
 * Converts 8-bit text in numbered code pages to and from wide text, with UTF-16LE bytes as the
 * middle form that iconv sees. The conversions turn a code page into an iconv name through Resolve
 * and IconvName, then let Convert do the work strictly. Two process-wide atomics hold what CP_ACP
 * and CP_OEMCP stand for, so changing them affects later conversions on all threads.
 * WideToMultiByteWithDefault tolerates characters the target lacks by retrying one at a time, and
 * RecodeText builds on it.
 */
#include "platform/text/CodePage.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iconv.h>

#include "platform/text/Utf16.h"

namespace platform {
namespace {

std::atomic<uint32_t> g_ansiCodePage{kDefaultAnsiCodePage};
std::atomic<uint32_t> g_oemCodePage{kDefaultOemCodePage};

// The two placeholders must be replaced before IconvName sees them, as it would make "CP0" or
// "CP1" of them.
uint32_t Resolve(uint32_t codePage) {
    if (codePage == CP_ACP)
        return g_ansiCodePage.load();
    if (codePage == CP_OEMCP)
        return g_oemCodePage.load();
    return codePage;
}

std::string IconvName(uint32_t codePage) {
    switch (codePage) {
    case CP_UTF8:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    case 54936:
        return "GB18030";
    case 20936:
        return "GB2312";
    case 950:
        return "BIG5";
    default:
        // Page 936 becomes "CP936" here; whether such a name exists is left for iconv_open to
        // decide.
        return "CP" + std::to_string(codePage);
    }
}

// One iconv conversion of a whole buffer; false on any invalid or
// unrepresentable input (no silent substitution).
bool Convert(const char *to, const char *from, std::string_view in, std::string &out) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // A first guess at the room needed; the loop doubles it whenever iconv reports E2BIG.
    std::string buffer(in.size() * 4 + 16, '\0');
    char *inPtr = const_cast<char *>(in.data());
    size_t inLeft = in.size();
    size_t produced = 0;
    bool ok = true;
    while (inLeft > 0) {
        char *outPtr = buffer.data() + produced;
        size_t outLeft = buffer.size() - produced;
        const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Updated before the error check, because iconv may have written part of the output before
        // it stopped, with inPtr and inLeft advanced to match. After E2BIG the loop therefore
        // resumes where it left off, and outPtr is worked out afresh since resize can move the
        // buffer.
        produced = buffer.size() - outLeft;
        if (result == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            ok = false;
            break;
        }
        if (result > 0) { // irreversible conversions were made
            ok = false;
            break;
        }
    }
    if (ok) {
        // Flush any shift state.
        char *outPtr = buffer.data() + produced;
        size_t outLeft = buffer.size() - produced;
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        produced = buffer.size() - outLeft;
        buffer.resize(produced);
        // The result is handed over at the very end, so a failed conversion leaves out empty.
        out.swap(buffer);
    }
    iconv_close(cd);
    return ok;
}

} // namespace

uint32_t GetACP() {
    return g_ansiCodePage.load();
}
uint32_t GetOEMCP() {
    return g_oemCodePage.load();
}

bool IsValidCodePage(uint32_t codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP)
        return true;
    iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
}

bool SetAnsiCodePage(uint32_t codePage) {
    // A placeholder is refused although IsValidCodePage accepts it: once stored, it would come
    // back from Resolve as a number that names no real page.
    if (codePage == CP_ACP || codePage == CP_OEMCP || !IsValidCodePage(codePage))
        return false;
    g_ansiCodePage = codePage;
    return true;
}

bool SetOemCodePage(uint32_t codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP || !IsValidCodePage(codePage))
        return false;
    g_oemCodePage = codePage;
    return true;
}

bool MultiByteToUtf16(uint32_t codePage, std::string_view in, std::u16string &out) {
    out.clear();
    std::string bytes;
    if (!Convert("UTF-16LE", IconvName(Resolve(codePage)).c_str(), in, bytes))
        return false;
    out.reserve(bytes.size() / 2);
    // The low byte comes first: 0x2D 0x4E becomes 0x4E2D. The casts to uint8_t keep bytes from
    // 0x80 up from being sign-extended over the other half.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                            (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return true;
}

bool MultiByteToWide(uint32_t codePage, std::string_view in, std::wstring &out) {
    std::u16string units;
    if (!MultiByteToUtf16(codePage, in, units)) {
        out.clear();
        return false;
    }
    out = Utf16ToWide(units);
    return true;
}

bool Utf16ToMultiByte(uint32_t codePage, std::u16string_view in, std::string &out) {
    return Convert(IconvName(Resolve(codePage)).c_str(), "UTF-16LE", EncodeUtf16Le(in), out);
}

bool WideToMultiByte(uint32_t codePage, std::wstring_view in, std::string &out) {
    return Utf16ToMultiByte(codePage, WideToUtf16(in), out);
}

bool WideToMultiByteWithDefault(uint32_t codePage, std::wstring_view in, std::string &out) {
    if (WideToMultiByte(codePage, in, out))
        return true;
    // Without this test, a page iconv cannot open would turn the whole text into question marks
    // and still report success.
    if (!IsValidCodePage(codePage))
        return false;
    // Character by character only on the slow path: one that does not
    // convert is replaced, the rest keep their bytes.
    out.clear();
    std::string one;
    // A wide character holds a whole code point, so going one by one does not split a surrogate
    // pair.
    for (const wchar_t character : in) {
        if (WideToMultiByte(codePage, std::wstring_view(&character, 1), one))
            out += one;
        else
            out += '?';
    }
    return true;
}

bool RecodeText(uint32_t fromCodePage, uint32_t toCodePage, std::string_view in, std::string &out) {
    std::wstring wide;
    if (!MultiByteToWide(fromCodePage, in, wide)) {
        out.clear();
        return false;
    }
    return WideToMultiByteWithDefault(toCodePage, wide, out);
}

std::wstring AnsiToWideString(std::string_view in) {
    std::wstring out;
    MultiByteToWide(CP_ACP, in, out);
    return out;
}

std::string WideToAnsiString(std::wstring_view in) {
    std::string out;
    WideToMultiByte(CP_ACP, in, out);
    return out;
}

} // namespace platform
