/*
 * Sorts path strings into local, service and other by their text alone, without touching the file
 * system, and offers a plain GET check of a URL through HttpExchange.
 */
#include "platform/sendrik/CommonFunc.h"

#include <cwctype>

#include "platform/sendrik/HttpExchange.h"
#include "platform/text/Utf16.h"

namespace platform {
namespace {

class CommonFunc final : public ICommonFunc {
public:
    int ClassifyPath(const wchar_t *path) override {
        if (path == nullptr)
            return kOtherPath;
        const std::wstring text(path);
        // Tested first, so a scheme separator anywhere wins, even in a text that begins with a
        // slash.
        if (text.find(L"://") != std::wstring::npos)
            return kServicePath;
        if (!text.empty() && text[0] == L'/')
            return kLocalPath;
        if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\')
            return kLocalPath;
        // The separator after the colon is required: "C:/a" is local, while "C:a" and "C:" fall
        // through to other.
        if (text.size() >= 3 && std::iswalpha(static_cast<wint_t>(text[0])) && text[1] == L':' &&
            (text[2] == L'\\' || text[2] == L'/'))
            return kLocalPath;
        return kOtherPath;
    }

    std::wstring RewritePath(const std::wstring &path, int) override { return path; }

    bool RequestUrl(const std::wstring &url, uint32_t connectMs, uint32_t stallMs,
                    uint32_t totalMs) override {
        HttpRequest request;
        request.url = WideToUtf8(url);
        request.connectTimeout = connectMs;
        request.stallTimeout = stallMs;
        request.totalTimeout = totalMs;
        // The body is received and then dropped, so the default reply limit of HttpRequest still
        // applies.
        HttpReply reply;
        return HttpExchange(request, reply);
    }
};

} // namespace

// The one instance belongs to this function and lives until the process ends; callers must not
// delete it.
ICommonFunc *GetCommonFunc() {
    static CommonFunc instance;
    return &instance;
}

} // namespace platform
