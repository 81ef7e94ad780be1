#pragma once

#include <cstddef>
#include <string>

#include "support/TempFolder.h"

namespace test {

// Opens the engine's main log in a temporary host folder for the life of the
// object, so a test can read back the records its code wrote. Closes the log
// at the end.
class ReportLogCapture {
public:
    ReportLogCapture();
    ~ReportLogCapture();
    ReportLogCapture(const ReportLogCapture &) = delete;
    ReportLogCapture &operator=(const ReportLogCapture &) = delete;

    bool IsOpen() const;
    // Everything written so far.
    std::wstring Text() const;
    bool Contains(const std::wstring &text) const {
        return Text().find(text) != std::wstring::npos;
    }
    // How many times the text appears.
    size_t Count(const std::wstring &text) const;

private:
    ScopedHostModuleFolder m_folder;
};

} // namespace test
