#include "core/ConnectionStringMask.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr std::string_view kMask = "****";

template <class Char> bool IsWordChar(Char c) {
    return std::iswalnum(static_cast<wint_t>(c)) || c == Char('_');
}

template <class Char>
bool MatchesKeyAt(std::basic_string_view<Char> text, size_t at, std::string_view key) {
    if (at + key.size() > text.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (std::towlower(static_cast<wint_t>(text[at + i])) != static_cast<wint_t>(key[i]))
            return false;
    return at == 0 || !IsWordChar(text[at - 1]);
}

// How the pairs of a connection string are separated, which decides where an
// unquoted value ends.
enum class Pairs {
    Semicolons, // ODBC: "key=value;key=value"
    Blanks,     // libpq: "key=value key=value", backslash escapes the next character
    UriQuery,   // a URI's query: "?key=value&key=value"
};

template <class Char> bool IsSpace(Char c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

// End of a value that starts at `begin`: a quoted value ends at its closing
// quote; otherwise where the separator of its pairs comes.
template <class Char>
size_t ValueEnd(std::basic_string_view<Char> text, size_t begin, Pairs pairs) {
    if (begin < text.size()) {
        const Char open = text[begin];
        const Char close = open == Char('{') ? Char('}') : open;
        if (open == Char('"') || open == Char('\'') || open == Char('{')) {
            // libpq reads a backslash inside single quotes as an escape, so
            // an escaped quote does not end the value.
            for (size_t i = begin + 1; i < text.size(); ++i) {
                if (open == Char('\'') && text[i] == Char('\\')) {
                    ++i;
                    continue;
                }
                if (text[i] == close)
                    return i + 1;
            }
            return text.size();
        }
    }
    size_t end = begin;
    switch (pairs) {
    case Pairs::Semicolons: {
        const size_t semicolon = text.find(Char(';'), begin);
        if (semicolon != std::basic_string_view<Char>::npos)
            return semicolon;
        while (end < text.size() && !IsSpace(text[end]))
            ++end;
        return end;
    }
    case Pairs::Blanks:
        for (; end < text.size() && !IsSpace(text[end]); ++end)
            if (text[end] == Char('\\'))
                ++end;
        return std::min(end, text.size());
    case Pairs::UriQuery:
        while (end < text.size() && !IsSpace(text[end]) && text[end] != Char('&') &&
               text[end] != Char('#'))
            ++end;
        return end;
    }
    return end;
}

// libpq strings: "PG:" with pairs, or a "postgresql://" URI.
template <class Char> bool IsLibpq(std::basic_string_view<Char> text) {
    return MatchesKeyAt(text, 0, "pg:") || MatchesKeyAt(text, 0, "postgresql:") ||
           MatchesKeyAt(text, 0, "postgres:");
}

// Every "scheme://user:password@host" gets its password masked: the
// userinfo runs from the "//" to the last '@' before the path.
template <class Char>
std::basic_string<Char> MaskUriUserInfo(std::basic_string<Char> text,
                                        const std::basic_string<Char> &mask) {
    using View = std::basic_string_view<Char>;
    for (size_t scheme = text.find(View(std::basic_string<Char>{Char(':'), Char('/'), Char('/')}));
         scheme != std::basic_string<Char>::npos;
         scheme = text.find(View(std::basic_string<Char>{Char(':'), Char('/'), Char('/')}),
                            scheme + 3)) {
        const size_t authority = scheme + 3;
        size_t authorityEnd = authority;
        while (authorityEnd < text.size() && !IsSpace(text[authorityEnd]) &&
               text[authorityEnd] != Char('/') && text[authorityEnd] != Char('?') &&
               text[authorityEnd] != Char('#'))
            ++authorityEnd;
        const size_t at = text.rfind(Char('@'), authorityEnd == 0 ? 0 : authorityEnd - 1);
        if (at == std::basic_string<Char>::npos || at < authority)
            continue;
        const size_t colon = text.find(Char(':'), authority);
        if (colon == std::basic_string<Char>::npos || colon > at)
            continue;
        text.replace(colon + 1, at - colon - 1, mask);
    }
    return text;
}

template <class Char> std::basic_string<Char> Mask(std::basic_string_view<Char> text) {
    const std::basic_string<Char> mask(kMask.begin(), kMask.end());
    std::basic_string<Char> out;
    size_t i = 0;
    // SDE: "SDE:server,instance,database,user,password[,...]".
    if (MatchesKeyAt(text, 0, "sde:")) {
        size_t begin = 4;
        for (int field = 0; field < 4 && begin != std::basic_string_view<Char>::npos; ++field) {
            begin = text.find(Char(','), begin);
            if (begin != std::basic_string_view<Char>::npos)
                ++begin;
        }
        if (begin != std::basic_string_view<Char>::npos) {
            const size_t end = std::min(text.find(Char(','), begin), text.size());
            std::basic_string<Char> out(text.substr(0, begin));
            out += mask;
            out.append(text.substr(end));
            return out;
        }
    }
    // Oracle: "OCI:user/password@service".
    if (MatchesKeyAt(text, 0, "oci:")) {
        const size_t slash = text.find(Char('/'), 4);
        const size_t at = text.find(Char('@'), 4);
        if (slash != std::basic_string_view<Char>::npos &&
            at != std::basic_string_view<Char>::npos && slash < at) {
            out.append(text.substr(0, slash + 1));
            out += mask;
            i = at;
        }
    }
    const Pairs pairs = IsLibpq(text) ? Pairs::Blanks : Pairs::Semicolons;
    const size_t uri = text.find(std::basic_string_view<Char>(
        std::basic_string<Char>{Char(':'), Char('/'), Char('/')}));
    const size_t query = uri == std::basic_string_view<Char>::npos
                             ? uri
                             : text.find(Char('?'), uri);
    while (i < text.size()) {
        size_t keyLength = 0;
        for (std::string_view key : {std::string_view("password"), std::string_view("pwd")})
            if (MatchesKeyAt(text, i, key)) {
                keyLength = key.size();
                break;
            }
        if (keyLength) {
            size_t j = i + keyLength;
            while (j < text.size() && text[j] == Char(' '))
                ++j;
            if (j < text.size() && text[j] == Char('=')) {
                ++j;
                while (j < text.size() && text[j] == Char(' '))
                    ++j;
                out.append(text.substr(i, j - i));
                out += mask;
                i = ValueEnd(text, j,
                             query != std::basic_string_view<Char>::npos && i > query
                                 ? Pairs::UriQuery
                                 : pairs);
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return MaskUriUserInfo(std::move(out), mask);
}

} // namespace

std::string MaskConnectionPassword(std::string_view connection) {
    return Mask(connection);
}

std::wstring MaskConnectionPassword(std::wstring_view connection) {
    return Mask(connection);
}
