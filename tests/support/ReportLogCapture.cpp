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

} // namespace test
