/*
 * Reopens the global report log for the object's lifetime and answers queries by rereading its
 * file from disk, so two live captures would share one log.
 */
#include "support/ReportLogCapture.h"

#include "core/LogFile.h"

namespace test {

ReportLogCapture::ReportLogCapture() {
    g_reportLog.Close();
    g_reportLog.OpenLogFile(kLogModuleWord, kReportLogName, 1, LogFormatTime | LogFormatLevel, 0);
}

ReportLogCapture::~ReportLogCapture() {
    g_reportLog.Close();
}

bool ReportLogCapture::IsOpen() const {
    return g_reportLog.IsOpen();
}

std::wstring ReportLogCapture::Text() const {
    return DecodeUtf16AfterBom(ReadFileBytes(g_reportLog.GetFileName()));
}

size_t ReportLogCapture::Count(const std::wstring &text) const {
    const std::wstring log = Text();
    size_t count = 0;
    // Advances one character past each hit, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

} // namespace test
