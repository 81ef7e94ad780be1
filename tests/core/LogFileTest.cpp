/*
 * Runs LogFile in a temporary host folder with a manual clock fixed at one moment, so file names
 * and record prefixes can be compared as exact text. Logs open under the folder's logs directory
 * and take their level from log.ini beside it. The tests then read back raw bytes, or the UTF-16
 * text after the BOM. They cover formatting and filtering, logs that stay closed, and files shared
 * by several objects or moved aside when full.
 */
#include "core/LogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/module/HostModule.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/text/Utf16.h"
#include "platform/thread/ThreadId.h"
#include "platform/time/Clock.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The day of the month is the fourth value; the 5 before it is the weekday, Friday. The last value
// is milliseconds, which records show unpadded, as ",7".
const platform::SystemTime kJuly22{2011, 7, 5, 22, 9, 5, 3, 7};

class LogFileTest : public ::testing::Test {
protected:
    LogFileTest() : m_clockGuard(&m_clock) { m_clock.SetLocalTime(kJuly22); }

    fs::path LogsFolder() const { return m_host.Path() / "logs"; }
    fs::path ConfigFile() const { return m_host.Path() / "log.ini"; }
    std::string Bytes(const fs::path &file) const { return test::ReadFileBytes(file); }
    // Content after the BOM, decoded from UTF-16LE.
    std::wstring Text(const fs::path &file) const { return test::DecodeUtf16AfterBom(Bytes(file)); }
    // Call it before building the LogFile, because the level is picked up when the log opens.
    void SetConfiguredLevel(const wchar_t *logName, int level) {
        platform::WritePrivateProfileString(kLogModuleWord, logName, std::to_wstring(level).c_str(),
                                            ConfigFile().wstring());
    }

    // The order of these members matters: the guard takes the clock's address, so the clock must
    // be built first, and in reverse it is destroyed only after the guard has let go of it.
    test::ScopedHostModuleFolder m_host;
    platform::ManualClock m_clock;
    platform::ScopedClockSource m_clockGuard;
};

TEST_F(LogFileTest, NamesFilesByModuleWordNameAndDate) {
    // The log name is split at its first dot and the date goes in between: "a.b.c" becomes "a",
    // the date, then ".b.c". A name without a dot gets ".log". A timeInName of 1 appends the time
    // to the date, here 090503.
    struct Case {
        const wchar_t *logName;
        int32_t timeInName;
        const char *fileName;
    } cases[] = {
        {L"Report", 0, "Pellucor-Report.2011-07-22.log"},
        {L"CRASH.DMP", 0, "Pellucor-CRASH.2011-07-22.DMP"},
        {L"a.b.c", 0, "Pellucor-a.2011-07-22.b.c"},
        {L"Perf", 1, "Pellucor-Perf.2011-07-22-090503.log"},
        {L"x.txt", 1, "Pellucor-x.2011-07-22-090503.txt"},
    };
    for (const Case &c : cases) {
        LogFile log(kLogModuleWord, c.logName, 0, LogFormatPlain, c.timeInName);
        EXPECT_TRUE(log.IsOpen()) << c.fileName;
        EXPECT_TRUE(fs::exists(LogsFolder() / c.fileName)) << c.fileName;
        EXPECT_EQ(fs::path(log.GetFileName()), LogsFolder() / c.fileName);
    }
}

TEST_F(LogFileTest, NewFileStartsWithBomAndReopeningAppendsWithoutASecondOne) {
    const fs::path file = LogsFolder() / "Pellucor-Perf.2011-07-22.log";
    {
        LogFile log(kLogModuleWord, L"Perf", 0, LogFormatPlain, 0);
        // The BOM is on disk as soon as the log is open, before any record is written.
        EXPECT_EQ(Bytes(file), std::string("\xFF\xFE", 2));
        log.Info(L"one");
    }
    {
        LogFile again(kLogModuleWord, L"Perf", 0, LogFormatPlain, 0);
        again.Info(L"two");
    }
    const std::string bytes = Bytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    // Searching from offset 2 skips the leading BOM. The ASCII records hold no 0xFF byte, so a
    // match could only be a second BOM.
    EXPECT_EQ(bytes.find(std::string("\xFF\xFE", 2), 2), std::string::npos);
    EXPECT_EQ(Text(file), L"one\r\ntwo\r\n");

    // A third argument of 1 starts the file over, where 0 appended: both earlier records are gone
    // and only a BOM is left.
    LogFile fresh(kLogModuleWord, L"Perf", 1, LogFormatPlain, 0);
    EXPECT_EQ(Bytes(file), std::string("\xFF\xFE", 2));
}

TEST_F(LogFileTest, RecordPrefixFollowsTheFormatFlags) {
    const std::wstring tid = std::to_wstring(platform::GetCurrentThreadId());
    // The flags combine: 0x02 adds the time, 0x04 the level and 0x40 the thread id, so 0x46 has
    // all three. 0x01 alone adds no prefix, and 0x80, set in 0xC6, switches to quoted fields.
    struct Case {
        int32_t flags;
        std::wstring record;
    } cases[] = {
        {0x46, L"2011-07-22 09:05:03,7 [INFO ] [" + tid + L"] x\r\n"},
        {0x02, L"2011-07-22 09:05:03,7 x\r\n"},
        {0x01, L"x\r\n"},
        {0x04, L"[INFO ] x\r\n"},
        {0xC6, L"\"2011-07-22 09:05:03,7\",\"INFO \"\"" + tid + L"\"\"x\"\r\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each row needs its own file, since logs opened under one name would append to each
        // other.
        const std::wstring name = L"Flags" + std::to_wstring(n++);
        LogFile log(kLogModuleWord, name.c_str(), 0, c.flags, 0);
        log.Info(L"%s", L"x");
        EXPECT_EQ(Text(log.GetFileName()), c.record) << std::hex << c.flags;
    }
}

TEST_F(LogFileTest, FirstOpenWritesTheLevelBackToLogIni) {
    LogFile log(kLogModuleWord, L"Report", 0, LogFormatTime, 0);
    // No level has been configured, so the log falls back to 2 and stores that value for the user
    // to edit.
    EXPECT_EQ(log.GetLevel(), 2);
    EXPECT_EQ(platform::GetPrivateProfileString(L"Pellucor", L"Report", L"missing",
                                                ConfigFile().wstring()),
              L"2");
    // Finding the text in the raw bytes also shows that log.ini is written in 8-bit characters,
    // not UTF-16.
    const std::string ini = Bytes(ConfigFile());
    EXPECT_NE(ini.find("[Pellucor]"), std::string::npos);
    EXPECT_NE(ini.find("Report=2"), std::string::npos);
}

TEST_F(LogFileTest, ConfiguredLevelFiltersRecords) {
    // A record passes when its level is not above the configured one: -1 silences even errors, 0
    // keeps errors only, 2 adds information and 3 adds debug records.
    struct Case {
        int level;
        const wchar_t *expected;
    } cases[] = {
        {-1, L""},
        {0, L"E\r\n"},
        {2, L"I\r\nIA\r\nE\r\n"},
        {3, L"I\r\nIA\r\nE\r\nD\r\n"},
    };
    for (const Case &c : cases) {
        // Adding 1 keeps the minus sign of level -1 out of the file name.
        const std::wstring name = L"Level" + std::to_wstring(c.level + 1);
        SetConfiguredLevel(name.c_str(), c.level);
        LogFile log(kLogModuleWord, name.c_str(), 0, LogFormatPlain, 0);
        EXPECT_EQ(log.GetLevel(), c.level);
        log.Info(L"I").InfoA("IA").Error(L"E").Debug("D");
        EXPECT_EQ(Text(log.GetFileName()), c.expected) << c.level;
    }
}

TEST_F(LogFileTest, LongMessagesAreCutAtTheFormattingBuffer) {
    LogFile log(kLogModuleWord, L"Long", 0, LogFormatPlain, 0);
    const std::wstring longText(10000, L'w');
    log.Info(L"%s", longText.c_str());
    const std::string narrow(10000, 'n');
    log.ErrorA("%s", narrow.c_str());
    // One place in the buffer goes to the terminator, hence the - 1. The line break is added after
    // the cut, so even a shortened record ends its line, and wide and 8-bit messages share the
    // same limit.
    const std::wstring expected = std::wstring(LogFile::kFormatBufferSize - 1, L'w') + L"\r\n" +
                                  std::wstring(LogFile::kFormatBufferSize - 1, L'n') + L"\r\n";
    EXPECT_EQ(Text(log.GetFileName()), expected);
}

TEST_F(LogFileTest, NullMessagesAndClosedLogsWriteNothing) {
    LogFile log(kLogModuleWord, L"Nulls", 0, LogFormatTime, 0);
    log.WriteLine(nullptr, LogLevelInfo, true);
    log.WriteLineA(nullptr, LogLevelInfo, true);
    log.Info(nullptr);
    EXPECT_EQ(Bytes(log.GetFileName()), std::string("\xFF\xFE", 2));

    // Without a module word the log stays closed, and no level entry may appear in log.ini for it.
    LogFile closed(nullptr, L"Never", 0, LogFormatTime, 0);
    EXPECT_FALSE(closed.IsOpen());
    closed.Info(L"dropped");
    EXPECT_EQ(
        platform::GetPrivateProfileString(L"Pellucor", L"Never", L"absent", ConfigFile().wstring()),
        L"absent");
    EXPECT_FALSE(closed.OpenLogFile(L"Pellucor", nullptr, 0, 0, 0));
}

TEST_F(LogFileTest, EightBitMessagesAreReadInTheAnsiCodePage) {
    LogFile log(kLogModuleWord, L"Ansi", 0, LogFormatPlain, 0);
    log.InfoA("%s=%d", "\xD6\xD0", 7); // GBK for U+4E2D
    // The two bytes must become one character. Widening them one by one would give U+00D6 and
    // U+00D0 instead.
    EXPECT_EQ(Text(log.GetFileName()), L"\u4E2D=7\r\n");
}

TEST_F(LogFileTest, ProcessWideLogsAreBuiltClosedAndOpenLater) {
    EXPECT_EQ(g_errorLog.GetLevel(), 2);
    EXPECT_FALSE(g_crashDumpLog.IsOpen());
    LogFile report; // the same state the global has at load
    EXPECT_FALSE(report.IsOpen());
    report.Info(L"before");
    ASSERT_TRUE(report.OpenLogFile(kLogModuleWord, kReportLogName, 0, LogFormatTime, 0));
    report.Info(L"\r\n\r\n\r\n%s", std::wstring(54, L'=').c_str());
    // A message with line breaks of its own is still one record: the prefix appears once, before
    // the first break.
    EXPECT_EQ(Text(report.GetFileName()),
              L"2011-07-22 09:05:03,7 \r\n\r\n\r\n" + std::wstring(54, L'=') + L"\r\n");
}

TEST_F(LogFileTest, RecordsOfSeveralObjectsOnOneFileNeverOverwriteEachOther) {
    LogFile first(kLogModuleWord, L"Shared", 0, LogFormatThreadId, 0);
    LogFile second(kLogModuleWord, L"Shared", 0, LogFormatThreadId, 0);
    constexpr int kRecords = 200;
    std::vector<std::thread> writers;
    // Each object is used by two threads, so the test covers both threads sharing an object and
    // objects sharing a file.
    for (LogFile *log : {&first, &second, &first, &second})
        writers.emplace_back([log] {
            for (int i = 0; i < kRecords; ++i)
                log->Info(L"record %04d of a writer", i);
        });
    for (std::thread &writer : writers)
        writer.join();
    const std::wstring text = Text(first.GetFileName());
    size_t lines = 0, start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        // This has to end the test: with end at npos, end + 2 wraps round to 1 and the loop would
        // never finish.
        ASSERT_NE(end, std::wstring::npos);
        const std::wstring line = text.substr(start, end - start);
        EXPECT_EQ(line.front(), L'[');
        EXPECT_NE(line.find(L"] record "), std::wstring::npos) << platform::WideToUtf8(line);
        // The tail is 12 characters long. Checking both the head and the tail of a line exposes
        // records that were mixed or partly overwritten.
        EXPECT_EQ(line.substr(line.size() - 12), L" of a writer");
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(lines, 4u * kRecords);
}

TEST_F(LogFileTest, MissingHostFolderLeavesTheLogClosed) {
    // Neither "no" nor "such" exists, so the log cannot be placed there and must stay closed
    // without throwing.
    platform::SetHostModuleDirectory((m_host.Path() / "no" / "such").wstring());
    LogFile log(kLogModuleWord, L"Report", 0, LogFormatTime, 0);
    EXPECT_FALSE(log.IsOpen());
    log.Info(L"dropped"); // must not crash
}

} // namespace

namespace {

TEST_F(LogFileTest, LogsAreCreatedReadableByTheirOwnerOnly) {
    LogFile log(kLogModuleWord, L"Private", 0, LogFormatPlain, 0);
    log.Info(L"C:\\projects\\secret.tqx");
    // Compares the whole permission mask, so any group or other bit fails, not just a missing
    // owner bit.
    EXPECT_EQ(fs::status(log.GetFileName()).permissions() & fs::perms::mask, fs::perms(0600));
}

TEST_F(LogFileTest, AFullLogMovesAsideAndTheCurrentFileKeepsItsName) {
    LogFile log(kLogModuleWord, L"Capped", 0, LogFormatPlain, 0);
    constexpr uint64_t kCap = 4096;
    log.SetSizeCap(kCap);
    const std::wstring name = log.GetFileName();
    EXPECT_EQ(fs::path(log.GetBackupFileName()).filename(), "Pellucor-Capped.2011-07-22.1.log");
    // A record is 12 characters, or 24 bytes, so at most (4096 - 2) / 24 = 170 fit in a file. 500
    // records therefore force at least two moves, and the second finds a backup already there.
    for (int i = 0; i < 500; ++i)
        log.Info(L"record %03d", i);
    EXPECT_EQ(log.GetFileName(), name);
    EXPECT_LE(fs::file_size(name), kCap);
    EXPECT_LE(fs::file_size(log.GetBackupFileName()), kCap);
    // Both files are whole logs: each starts with its BOM and whole records,
    // and the newest record is in the current file.
    const std::wstring current = Text(name);
    EXPECT_EQ(current.substr(0, 7), L"record ");
    EXPECT_NE(current.find(L"record 499\r\n"), std::wstring::npos);
    EXPECT_EQ(Text(log.GetBackupFileName()).substr(0, 7), L"record ");
    EXPECT_EQ(fs::status(log.GetBackupFileName()).permissions() & fs::perms::mask, fs::perms(0600));
}

TEST_F(LogFileTest, TwoObjectsOnACappedFileLoseNoRecordToTheMove) {
    LogFile first(kLogModuleWord, L"SharedCap", 0, LogFormatPlain, 0);
    LogFile second(kLogModuleWord, L"SharedCap", 0, LogFormatPlain, 0);
    // Far above what the loop writes, so nothing moves until the first object's cap is lowered.
    first.SetSizeCap(1 << 20);
    second.SetSizeCap(1 << 20);
    for (int i = 0; i < 50; ++i)
        first.Info(L"first %02d", i);
    // The first object moves the file aside; the second then writes into the
    // new file under the name, not into the moved one.
    first.SetSizeCap(64);
    // The file already holds 2 + 50 * 20 = 1002 bytes, well over the new cap of 64, so this write
    // moves it aside first.
    first.Info(L"first moved");
    // The second object opened the file before the move, so it has to notice that the name now
    // stands for a different file. Otherwise its record would land in the backup.
    second.Info(L"second after the move");
    const std::wstring current = Text(first.GetFileName());
    EXPECT_NE(current.find(L"first moved"), std::wstring::npos);
    EXPECT_EQ(Text(first.GetBackupFileName()).find(L"second after"), std::wstring::npos);
}

} // namespace
