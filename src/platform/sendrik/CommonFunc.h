#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Path classification of the sibling library the resource packer relies on.
// Local file-system paths are kind 4097; service paths the library rewrites
// itself are kind 3; anything else (relative or placeholder paths) is 0.
class ICommonFunc {
public:
    static constexpr int kLocalPath = 4097;
    static constexpr int kServicePath = 3;
    static constexpr int kOtherPath = 0;

    virtual ~ICommonFunc() = default;
    virtual int ClassifyPath(const wchar_t *path) = 0;
    // The form to open for a path of kind 3.
    virtual std::wstring RewritePath(const std::wstring &path, int flags) = 0;
    // Sends a GET request to the URL with the time-outs to connect, without
    // a byte moving and for the whole request (milliseconds); true when the
    // server answered 200.
    virtual bool RequestUrl(const std::wstring &url, uint32_t connectMs, uint32_t stallMs,
                            uint32_t totalMs) = 0;
};

// The process's classifier: absolute paths ("/...", "X:\..." or "X:/...",
// "\\server\...") are local, URLs ("scheme://...") are service paths and are
// used unchanged, everything else is neither.
ICommonFunc *GetCommonFunc();

} // namespace platform
