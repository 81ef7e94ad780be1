/*
 * Runs the crash reporter for real and checks what it leaves on disk. Tests of the exception
 * filter fork a child, crash or call the filter there, and let the parent read the files written
 * under the fixture's logs folder. The filter's once-per-process flags therefore change only in
 * the child's copy of memory. A second fixture calls the printing and stack-dump functions in the
 * test process itself, against a file of its own.
 */
#include "core/CrashReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/module/HostModule.h"
#include "platform/text/Utf16.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` in a forked child (the crash report is once per process) and
// returns the child's wait status. The child never returns into the test.
int RunInChild(const std::function<int()> &body) {
    // Empties the stdio buffers first: the child inherits a copy of them, and a flush on its side
    // would print pending output a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    // Blocks until the child has ended, so its files are complete when a caller reads them.
    waitpid(pid, &status, 0);
    return status;
}

std::string Today(const char *format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Masks off the file type, so a regular file with mode 0100600 gives 0600. If stat fails, the
// zeroed struct gives 0, which no expectation here accepts.
uint32_t Permissions(const fs::path &file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_mode & 0777;
}

// The fault itself is the point: keep the sanitizers from reporting the null
// store before the processor does.
__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteToAddressZero() {
    // Volatile hides the constant from the compiler, which could otherwise drop a store it knows
    // goes to null or replace it with a trap that raises another signal.
    volatile uintptr_t zero = 0;
    *reinterpret_cast<volatile int *>(zero) = 1;
}

// The folder exists before a test forks, so parent and child agree on its path: the child writes
// there and the parent reads.
class CrashReportTest : public ::testing::Test {
protected:
    fs::path ErrorFile() const {
        return m_host.Path() / "logs" / ("Pellucor-ERROR." + Today("%Y-%m-%d") + ".log");
    }
    fs::path DumpFile() const {
        return m_host.Path() / "logs" / ("Pellucor-CRASH." + Today("%Y-%m-%d") + ".DMP");
    }
    std::wstring ReportText() const {
        return test::DecodeUtf16AfterBom(test::ReadFileBytes(ErrorFile()));
    }

    test::ScopedHostModuleFolder m_host;
};

// Takes the whole path from a processor fault through the installed handler to both files; the
// other filter tests call CrashExceptionFilter directly.
TEST_F(CrashReportTest, WriteToAddressZeroInAChildWritesReportAndDump) {
    const int status = RunInChild([] {
        InstallCrashExceptionFilter();
        WriteToAddressZero();
        return 99; // not reached
    });
    // The fault goes on to the previous handler or the default action: the
    // child must not have carried on.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
    // A previous handler may end the child with an exit code of its own, so death by signal is not
    // required. WTERMSIG has a meaning only once WIFSIGNALED holds.
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    }

    const std::string reportBytes = test::ReadFileBytes(ErrorFile());
    ASSERT_GE(reportBytes.size(), 2u) << ErrorFile();
    EXPECT_EQ(reportBytes.substr(0, 2), "\xFF\xFE");
    const std::wstring report = test::DecodeUtf16AfterBom(reportBytes);
    // Each text is searched for on its own, so their order is not checked. "Stack:\r\n0x" also
    // proves that an address line directly follows the heading.
    for (const wchar_t *expected :
         {L"Error occurred at ", L"core_tests, run by ", L"processor(s), type 8664.",
          L"MBytes physical memory.", L"Write to location 00000000 caused an access violation.",
          L"Context:", L"RIP:", L"Bytes at CS:RIP:", L"Stack:\r\n0x", L"Module 1\r\n",
          L"libOrbelune.so", L"Image Base: 0x"})
        EXPECT_NE(report.find(expected), std::wstring::npos)
            << "missing: " << platform::WideToUtf8(expected);
    // CrashReportStack ends with this note when it meets unreadable memory, so its absence shows
    // that the dump ran to its end.
    EXPECT_EQ(report.find(L"Exception encountered during stack dump."), std::wstring::npos);
    EXPECT_EQ(Permissions(ErrorFile()), 0600u);

    const std::string dump = test::ReadFileBytes(DumpFile());
    // The file starts with 2 bytes of byte order mark and 8 of magic, which puts the first tag at
    // offset 10. substr throws when its start lies past the end, so a shorter file has to stop the
    // test here.
    ASSERT_GE(dump.size(), 10u) << DumpFile();
    EXPECT_EQ(dump.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(dump.substr(2, 8), std::string(kCrashDumpMagic, 8));
    EXPECT_EQ(dump.substr(10, 4), "HEAD");
    EXPECT_NE(dump.find("REGS"), std::string::npos);
    EXPECT_NE(dump.find("STAK"), std::string::npos);
    EXPECT_NE(dump.find("MAPS"), std::string::npos);
    EXPECT_EQ(Permissions(DumpFile()), 0600u);
}

// Fills both information entries whatever the count says, so a record with one parameter still
// holds an address that the filter must ignore.
platform::CrashExceptionRecord AccessRecord(uint32_t code, uint32_t parameters, uint64_t write,
                                            uint64_t address) {
    platform::CrashExceptionRecord record;
    record.ExceptionCode = code;
    record.NumberParameters = parameters;
    record.ExceptionInformation[0] = write;
    record.ExceptionInformation[1] = address;
    return record;
}

// Addresses are padded to eight hex digits and grow when needed: 0 prints as 00000000,
// 0x7FFF12345678 with all twelve digits. The last two rows lack a second parameter or carry
// another code, so they get no line.
TEST_F(CrashReportTest, FaultingAccessLineDependsOnTheExceptionCode) {
    struct Case {
        platform::CrashExceptionRecord record;
        const wchar_t *line; // nullptr: no access line at all
    } cases[] = {
        {AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 1, 0),
         L"Write to location 00000000 caused an access violation.\r\n"},
        {AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 0, 0xDEADBEEF),
         L"Read from location deadbeef caused an access violation.\r\n"},
        {AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 0, 0x7FFF12345678),
         L"Read from location 7fff12345678 caused an access violation.\r\n"},
        {AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 1, 1, 0), nullptr},
        {AccessRecord(platform::EXCEPTION_INT_DIVIDE_BY_ZERO, 2, 1, 0), nullptr},
    };
    // Every row needs a fresh child because the filter reports once per process. All rows share
    // one file, so the last two pass only if a new report replaces the old one, which held the
    // phrase they must not find.
    for (Case &c : cases) {
        const int status = RunInChild([&c] {
            platform::ExceptionPointers pointers{&c.record, nullptr};
            return static_cast<int>(CrashExceptionFilter(&pointers));
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::wstring report = ReportText();
        // Without this, a missing report would satisfy the search for an absent line below.
        ASSERT_FALSE(report.empty());
        if (c.line)
            EXPECT_NE(report.find(c.line), std::wstring::npos) << platform::WideToUtf8(c.line);
        else
            EXPECT_EQ(report.find(L"caused an access violation"), std::wstring::npos);
    }
}

TEST_F(CrashReportTest, SecondCallReturnsAtOnceAndLeavesTheFirstReport) {
    const int status = RunInChild([] {
        // The two addresses differ so that the text shows which of the calls produced the report.
        auto first = AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 0, 0x10);
        auto second = AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 1, 0x20);
        platform::ExceptionPointers one{&first, nullptr};
        platform::ExceptionPointers two{&second, nullptr};
        const long a = CrashExceptionFilter(&one);
        const long b = CrashExceptionFilter(&two);
        // The parent cannot see the child's globals, so the child folds its three checks into the
        // exit status.
        return a == 0 && b == 0 && !g_crashFirstException.load() ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::wstring report = ReportText();
    EXPECT_NE(report.find(L"Read from location 00000010"), std::wstring::npos);
    EXPECT_EQ(report.find(L"00000020"), std::wstring::npos);
}

TEST_F(CrashReportTest, AFaultInAnotherThreadWaitsUntilTheReportIsWritten) {
    const int status = RunInChild([] {
        // A report in progress on another thread (1 is init's, never ours).
        g_crashFirstException = false;
        // With the first-exception flag cleared, another thread named as reporter and the written
        // flag still false, the filter has to wait.
        g_crashReportingThread = 1;
        std::atomic<bool> returned{false};
        std::atomic<bool> writtenWhenReturned{false};
        std::thread second([&] {
            auto record = AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 0, 0x20);
            platform::ExceptionPointers pointers{&record, nullptr};
            CrashExceptionFilter(&pointers);
            // Sampled right after the filter returns, and stored before `returned` is set, to show
            // whether the report was finished by then.
            writtenWhenReturned = g_crashReportWritten.load();
            returned = true;
        });
        // Gives the second thread time to enter the filter; had it not waited, `returned` would be
        // true by now.
        platform::SleepSafely(200);
        const bool waited = !returned.load();
        // Releases the waiting thread. It must come after `waited` is sampled and before the join,
        // which would otherwise never end.
        g_crashReportWritten = true;
        second.join();
        return waited && writtenWhenReturned ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(ErrorFile())) << "the second fault writes no report of its own";
}

std::atomic<bool> g_loaderLockHeld{false};
std::atomic<bool> g_releaseLoaderLock{false};

// Holds the dynamic loader's lock (as a thread inside dlopen does) until
// released.
int HoldLoaderLock(dl_phdr_info *, size_t, void *) {
    g_loaderLockHeld = true;
    while (!g_releaseLoaderLock.load())
        platform::SleepSafely(1);
    // A nonzero result stops dl_iterate_phdr, so the callback runs for the first module only.
    return 1;
}

TEST_F(CrashReportTest, AReportListsModulesWhileAnotherThreadHoldsTheLoaderLock) {
    const int status = RunInChild([] {
        alarm(20); // a report that waits for the loader's lock never ends
        std::thread loader([] { dl_iterate_phdr(HoldLoaderLock, nullptr); });
        // The report must not start before the lock is held, or it could finish without ever
        // meeting it.
        while (!g_loaderLockHeld.load())
            platform::SleepSafely(1);
        auto record = AccessRecord(platform::EXCEPTION_ACCESS_VIOLATION, 2, 0, 0x10);
        platform::ExceptionPointers pointers{&record, nullptr};
        CrashExceptionFilter(&pointers);
        // Released only after the filter has returned, so the whole report is written under the
        // held lock.
        g_releaseLoaderLock = true;
        loader.join();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the report hung on the loader's lock";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(ReportText().find(L"core_tests"), std::wstring::npos) << "the program is listed";
}

class CrashReportFileTest : public ::testing::Test {
protected:
    CrashReportFileTest() {
        // The count is global: units left over from an earlier test would otherwise end up in this
        // file.
        g_crashReportCount = 0;
        m_path = m_folder / "report.bin";
        // The ASSERT macros return from the function, which a constructor does not allow, hence
        // EXPECT.
        EXPECT_TRUE(m_file.CreateFresh(m_path.c_str()));
    }
    // Flushes, closes and only then reads, since the last units may still be in the buffer. It
    // closes the file, so call it once, after all output.
    std::wstring Written() {
        CrashReportFlush(m_file);
        m_file.Close();
        const std::string bytes = test::ReadFileBytes(m_path);
        return platform::DecodeUtf16Le(bytes.data(), bytes.size());
    }
    // Declared before m_file, so it is destroyed after the file object.
    test::TempFolder m_folder;
    fs::path m_path;
    platform::CrashFile m_file;
};

std::wstring AddressText(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 ": ",
                  static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)));
    return platform::Utf8ToWide(text);
}

TEST_F(CrashReportFileTest, StackDumpWritesFourWordsALineWithTheirCharacters) {
    // Twenty characters and a terminator. The escape \x01 ends at J, which is not a hex digit.
    alignas(16) const char words[21] = "ABCDEFGH\x01JKLMNOPQRST";
    const auto from = reinterpret_cast<uint64_t>(words);
    CrashReportStack(m_file, from, from + 20);
    // Words print as little-endian numbers: the bytes 41 42 43 44 of "ABCD" become 44434241, and
    // byte 01 shows as a dot. Twenty bytes make five words, so the second line lacks three, each 8
    // digits and a space: 27 blanks keep the characters aligned.
    const std::wstring expected =
        AddressText(words) + L"44434241 48474645 4c4b4a01 504f4e4d ABCDEFGH.JKLMNOP\r\n" +
        AddressText(words + 16) + L"54535251 " + std::wstring(27, L' ') + L"QRST\r\n\r\n";
    EXPECT_EQ(Written(), expected);
}

TEST_F(CrashReportFileTest, UnreadableStackEndsWithANote) {
    // This range lies in the lowest page, which is normally unmapped. The note must stand alone,
    // without the address of the line that failed.
    CrashReportStack(m_file, 0x10, 0x30);
    EXPECT_EQ(Written(), L"Exception encountered during stack dump.\r\n");
}

TEST_F(CrashReportFileTest, LongReportReachesTheFileCompleteAndInOrder) {
    std::wstring expected;
    for (int i = 0; i < 3000; ++i) {
        // Here %s takes a wide string, whereas the standard swprintf below would expect a narrow
        // one, so the expected line spells the word out.
        CrashReportPrint(m_file, L"%05d %s\r\n", i, L"line");
        wchar_t line[32];
        std::swprintf(line, 32, L"%05d line\r\n", i);
        expected += line;
        EXPECT_LE(g_crashReportCount, kCrashReportBufferUnits);
    }
    // Guards the test itself: 3000 lines of 12 units make 36000, which must exceed several flush
    // thresholds or the order across flushes goes untested.
    EXPECT_GT(expected.size(), 3 * kCrashReportFlushThreshold);
    EXPECT_EQ(Written(), expected);
}

// Holds even after the filter tests, because those disarm the flag only in their children.
TEST(CrashReportGlobals, StartArmedAndEmpty) {
    EXPECT_TRUE(g_crashFirstException.load());
    EXPECT_EQ(g_crashReportCount, 0u);
}

} // namespace
