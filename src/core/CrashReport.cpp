#include "core/CrashReport.h"

#include <cstdarg>
#include <cstring>

#include "core/LogFile.h"
#include "platform/crash/SignalSafeFormat.h"
#include "platform/file/File.h"
#include "platform/system/SystemInfo.h"
#include "platform/text/Utf16.h"
#include "platform/thread/ThreadId.h"

std::atomic<bool> g_crashFirstException{true};
std::atomic<uint32_t> g_crashReportingThread{0};
std::atomic<bool> g_crashReportWritten{false};
char16_t g_crashReportBuffer[kCrashReportBufferUnits];
size_t g_crashReportCount = 0;

namespace {

constexpr size_t kPathCapacity = 4096;
constexpr size_t kUserNameCapacity = 199; // 198 characters and the terminator

// Facts gathered before any fault, when allocation is still allowed.
struct Preparation {
    std::atomic<bool> ready{false};
    char logsFolder[kPathCapacity] = {};
    char errorPrefix[kPathCapacity] = {}; // ".../logs/Pellucor-ERROR."
    char errorSuffix[64] = {};            // ".log"
    char dumpPrefix[kPathCapacity] = {};  // ".../logs/Pellucor-CRASH."
    char dumpSuffix[64] = {};             // ".DMP"
    char userName[kUserNameCapacity] = {};
    uint32_t processorCount = 0;
    uint32_t processorType = 0;
};
Preparation g_preparation;

void CopyText(char *out, size_t capacity, const std::string &text) {
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Splits a log name as the log files do: the text after the first dot
// replaces the ".log" extension.
void PrepareName(const std::string &folder, const wchar_t *logName, char *prefix, char *suffix,
                 size_t suffixCapacity) {
    std::wstring base = logName;
    std::wstring extension = L"log";
    if (const size_t dot = base.find(L'.'); dot != std::wstring::npos) {
        extension = base.substr(dot + 1);
        base.resize(dot);
    }
    CopyText(prefix, kPathCapacity,
             folder + "/" + platform::WideToUtf8(kLogModuleWord) + "-" +
                 platform::WideToUtf8(base) + ".");
    CopyText(suffix, suffixCapacity, "." + platform::WideToUtf8(extension));
}

void Prepare() {
    Preparation &p = g_preparation;
    const std::string folder = platform::ToNativePath(LogFile::GetLogDirectory());
    CopyText(p.logsFolder, kPathCapacity, folder);
    PrepareName(folder, kErrorLogName, p.errorPrefix, p.errorSuffix, sizeof p.errorSuffix);
    PrepareName(folder, kCrashDumpLogName, p.dumpPrefix, p.dumpSuffix, sizeof p.dumpSuffix);
    CopyText(p.userName, sizeof p.userName, platform::WideToUtf8(platform::GetUserName()));
    p.processorCount = platform::GetProcessorCount();
    p.processorType = platform::GetProcessorType();
    p.ready = true;
}

// Appends text to a fixed buffer, always terminated.
void Append(char *out, size_t capacity, const char *text) {
    size_t at = std::strlen(out);
    while (*text && at + 1 < capacity)
        out[at++] = *text++;
    out[at] = '\0';
}

void AppendNumber(char *out, size_t capacity, unsigned value, int digits) {
    char text[12];
    text[digits] = '\0';
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[i] = static_cast<char>('0' + value % 10);
    Append(out, capacity, text);
}

// "<prefix>YYYY-MM-DD<suffix>", the date of the log files.
void DatedPath(char *out, const char *prefix, const char *suffix, const platform::SystemTime &t) {
    out[0] = '\0';
    Append(out, kPathCapacity, prefix);
    AppendNumber(out, kPathCapacity, t.wYear, 4);
    Append(out, kPathCapacity, "-");
    AppendNumber(out, kPathCapacity, t.wMonth, 2);
    Append(out, kPathCapacity, "-");
    AppendNumber(out, kPathCapacity, t.wDay, 2);
    Append(out, kPathCapacity, suffix);
}

bool OpenReportFile(platform::CrashFile &file, const char *prefix, const char *suffix,
                    const platform::SystemTime &today) {
    static char path[kPathCapacity];
    DatedPath(path, prefix, suffix, today);
    if (!file.CreateFresh(path))
        return false;
    file.Write(platform::kUtf16LeBom, sizeof platform::kUtf16LeBom);
    return true;
}

// Report dates keep the two-second resolution of the original file times.
void PrintDate(platform::CrashFile &file, const wchar_t *format, int64_t unixSeconds) {
    const platform::SystemTime t = platform::LocalTimeOfUnixSeconds(unixSeconds & ~int64_t{1});
    CrashReportPrint(file, format, t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond);
}

uint64_t Megabytes(uint64_t bytes) {
    return (bytes + 1048575) / 1048576;
}

void PrintHeader(platform::CrashFile &file) {
    PrintDate(file, L"Error occurred at %d/%d/%d %02d:%02d:%02d.\r\n",
              platform::CurrentUnixSeconds());
    static char exePath[kPathCapacity];
    const bool haveExe = platform::ExecutablePathSafely(exePath, sizeof exePath);
    const char *user = g_preparation.userName[0] ? g_preparation.userName : "Unknown";
    CrashReportPrint(file, L"%hs, run by %hs.\r\n", haveExe ? exePath : "Unknown", user);
    CrashReportPrint(file, L"%d processor(s), type %d.\r\n", g_preparation.processorCount,
                     g_preparation.processorType);
    platform::MemoryStatus memory;
    platform::GetMemoryStatus(&memory);
    CrashReportPrint(file, L"%d%% memory in use.\r\n", memory.memoryLoad);
    CrashReportPrint(file, L"%llu MBytes physical memory.\r\n", Megabytes(memory.totalPhysical));
    CrashReportPrint(file, L"%llu MBytes physical memory free.\r\n",
                     Megabytes(memory.availablePhysical));
    CrashReportPrint(file, L"%llu MBytes paging file.\r\n", Megabytes(memory.totalPageFile));
    CrashReportPrint(file, L"%llu MBytes paging file free.\r\n",
                     Megabytes(memory.availablePageFile));
    CrashReportPrint(file, L"%llu MBytes user address space.\r\n", Megabytes(memory.totalVirtual));
    CrashReportPrint(file, L"%llu MBytes user address space free.\r\n",
                     Megabytes(memory.availableVirtual));
}

void PrintFaultingAccess(platform::CrashFile &file, const platform::CrashExceptionRecord &record) {
    if (record.ExceptionCode != platform::EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
        return;
    CrashReportPrint(file, L"%hs location %08llx caused an access violation.\r\n",
                     record.ExceptionInformation[0] ? "Write to" : "Read from",
                     record.ExceptionInformation[1]);
}

void PrintRegisters(platform::CrashFile &file, const platform::CrashContext &context) {
    CrashReportPrint(file, L"\r\nContext:\r\n");
    static const char kPadding[] = "        ";
    for (int i = 0; i < context.registerCount; ++i) {
        const platform::CrashRegister &r = context.registers[i];
        const size_t nameLength = std::strlen(r.name);
        const char *padding = kPadding + (nameLength < 7 ? nameLength : 7);
        const bool lineEnd = i % 3 == 2 || i + 1 == context.registerCount;
        CrashReportPrint(file, L"%hs:%hs0x%016llx%hs", r.name, padding, r.value,
                         lineEnd ? "\r\n" : "  ");
    }
}

void PrintCodeBytes(platform::CrashFile &file, uint64_t instructionPointer) {
    CrashReportPrint(file, L"\r\nBytes at CS:RIP:\r\n");
    for (uint64_t i = 0; i < 16; ++i) {
        uint8_t byte;
        if (platform::ReadMemorySafely(instructionPointer + i, &byte, 1))
            CrashReportPrint(file, L"%02x ", byte);
        else
            CrashReportPrint(file, L"?? ");
    }
}

struct ModuleReport {
    platform::CrashFile *file;
    int number;
};

void PrintFileFacts(platform::CrashFile &file, const char *path);

void ReportModule(const platform::LoadedModule &module, void *context) {
    auto *report = static_cast<ModuleReport *>(context);
    // Only mapped program images count: their first bytes are an ELF header.
    uint8_t magic[4];
    if (!platform::ReadMemorySafely(module.imageBase, magic, sizeof magic) || magic[0] != 0x7F ||
        magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F')
        return;
    platform::CrashFile &file = *report->file;
    CrashReportPrint(file, L"Module %d\r\n", ++report->number);
    CrashReportPrint(file, L"%hs\r\n", module.path);
    CrashReportPrint(file, L"Image Base: 0x%016llx  Image Size: 0x%08x\r\n", module.imageBase,
                     module.imageSize);
    static char buildId[2 * 64 + 1];
    buildId[0] = '\0';
    uint8_t id[64];
    const uint32_t idSize = module.buildIdSize < sizeof id ? module.buildIdSize : sizeof id;
    if (module.buildId &&
        platform::ReadMemorySafely(reinterpret_cast<uint64_t>(module.buildId), id, idSize)) {
        static const char kHex[] = "0123456789abcdef";
        for (uint32_t i = 0; i < idSize; ++i) {
            buildId[2 * i] = kHex[id[i] >> 4];
            buildId[2 * i + 1] = kHex[id[i] & 15];
        }
        buildId[2 * idSize] = '\0';
    }
    CrashReportPrint(file, L"Build Id:   %hs\r\n", buildId);
    PrintFileFacts(file, module.path);
}

// File size and modification time of a module file, 0 and no time when it
// cannot be opened (in-memory modules such as the vDSO).
void PrintFileFacts(platform::CrashFile &file, const char *path) {
    int64_t size = 0, modified = 0;
    if (!platform::FileFactsSafely(path, &size, &modified)) {
        CrashReportPrint(file, L"File Size:  %-10lld  File Time:  \r\n", 0LL);
        return;
    }
    CrashReportPrint(file, L"File Size:  %-10lld  File Time:  ", static_cast<long long>(size));
    PrintDate(file, L"%d/%d/%d %02d:%02d:%02d\r\n", modified);
}

void WriteSection(platform::CrashFile &file, const char tag[4], const void *payload,
                  uint32_t size) {
    file.Write(tag, 4);
    file.Write(&size, sizeof size); // the machine is little-endian, as the format
    file.Write(payload, size);
}

void WriteMapsChunk(const void *data, size_t size, void *context) {
    WriteSection(*static_cast<platform::CrashFile *>(context), "MAPS", data,
                 static_cast<uint32_t>(size));
}

// The report itself: the "ERROR" text and the compact dump.
long WriteCrashReport(platform::ExceptionPointers *pointers);

} // namespace

void InstallCrashExceptionFilter() {
    Prepare();
    platform::SetUnhandledExceptionFilter(&CrashExceptionFilter);
}

void CrashReportFlush(platform::CrashFile &file) {
    if (g_crashReportCount == 0)
        return;
    // UTF-16LE in place: the buffer's units are written as their two bytes.
    static uint8_t bytes[kCrashReportBufferUnits * 2];
    for (size_t i = 0; i < g_crashReportCount; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(g_crashReportBuffer[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(g_crashReportBuffer[i] >> 8);
    }
    file.Write(bytes, g_crashReportCount * 2);
    g_crashReportCount = 0;
}

void CrashReportPrint(platform::CrashFile &file, const wchar_t *format, ...) {
    if (g_crashReportCount > kCrashReportFlushThreshold)
        CrashReportFlush(file);
    va_list args;
    va_start(args, format);
    g_crashReportCount += platform::SignalSafeFormatV(g_crashReportBuffer + g_crashReportCount,
                                                      kCrashReportChunkUnits, format, args);
    va_end(args);
}

void CrashReportStack(platform::CrashFile &file, uint64_t from, uint64_t to) {
    constexpr int kWordsPerLine = 4;
    uint64_t address = from;
    while (address + 4 <= to) {
        const uint64_t remaining = (to - address) / 4;
        const int words = remaining < kWordsPerLine ? static_cast<int>(remaining) : kWordsPerLine;
        uint8_t bytes[16];
        if (!platform::ReadMemorySafely(address, bytes, static_cast<size_t>(words) * 4)) {
            CrashReportPrint(file, L"Exception encountered during stack dump.\r\n");
            return;
        }
        CrashReportPrint(file, L"0x%016llx: ", address);
        for (int w = 0; w < words; ++w) {
            uint32_t word;
            std::memcpy(&word, bytes + 4 * w, 4);
            CrashReportPrint(file, L"%08x ", word);
        }
        for (int w = words; w < kWordsPerLine; ++w)
            CrashReportPrint(file, L"         ");
        char text[17];
        for (int i = 0; i < words * 4; ++i)
            text[i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
        text[words * 4] = '\0';
        CrashReportPrint(file, L"%hs\r\n", text);
        address += static_cast<uint64_t>(words) * 4;
    }
    CrashReportPrint(file, L"\r\n");
}

void CrashWriteMiniDump(platform::CrashFile &file, platform::ExceptionPointers *pointers) {
    file.Write(kCrashDumpMagic, sizeof kCrashDumpMagic);
    const platform::CrashExceptionRecord empty{};
    const platform::CrashExceptionRecord &record =
        pointers && pointers->ExceptionRecord ? *pointers->ExceptionRecord : empty;
    struct Head {
        uint32_t version, code;
        int32_t signal, signalCode;
        uint64_t address, instruction;
        uint32_t access, threadId, processId, zero;
        int64_t time;
    } head{kCrashDumpVersion,
           record.ExceptionCode,
           record.signalNumber,
           record.signalCode,
           record.ExceptionInformation[1],
           record.ExceptionAddress,
           static_cast<uint32_t>(record.ExceptionInformation[0]),
           platform::GetCurrentThreadId(),
           platform::GetCurrentProcessId(),
           0,
           platform::CurrentUnixSeconds()};
    WriteSection(file, "HEAD", &head, sizeof head);

    if (pointers && pointers->ContextRecord) {
        const platform::CrashContext &context = *pointers->ContextRecord;
        struct Register {
            char name[8];
            uint64_t value;
        } registers[platform::CrashContext::kMaxRegisters];
        for (int i = 0; i < context.registerCount; ++i) {
            std::memset(registers[i].name, 0, sizeof registers[i].name);
            std::strncpy(registers[i].name, context.registers[i].name, sizeof registers[i].name);
            registers[i].value = context.registers[i].value;
        }
        WriteSection(file, "REGS", registers,
                     static_cast<uint32_t>(sizeof(Register) * context.registerCount));

        uint64_t end = context.stackPointer + kCrashStackDumpBytes;
        if (context.stackBase && context.stackBase < end)
            end = context.stackBase;
        struct {
            uint64_t start;
            uint8_t bytes[1024];
        } chunk;
        for (uint64_t at = context.stackPointer; at < end; at += sizeof chunk.bytes) {
            const uint64_t size = end - at < sizeof chunk.bytes ? end - at : sizeof chunk.bytes;
            if (!platform::ReadMemorySafely(at, chunk.bytes, size))
                break;
            chunk.start = at;
            WriteSection(file, "STAK", &chunk, static_cast<uint32_t>(sizeof chunk.start + size));
        }
    }
    platform::ReadMemoryMap(WriteMapsChunk, &file);
}

long CrashExceptionFilter(platform::ExceptionPointers *pointers) {
    // Only the first fault of the process reports. A later one in another
    // thread waits until that report is written (passing on at once would end
    // the process in the middle of it); one raised while reporting, in the
    // reporting thread itself, passes straight on.
    const uint32_t self = platform::GetCurrentThreadId();
    if (!g_crashFirstException.exchange(false)) {
        if (g_crashReportingThread.load() != self)
            for (int step = 0; step < kCrashSecondFaultWaitSteps && !g_crashReportWritten.load();
                 ++step)
                platform::SleepSafely(kCrashSecondFaultWaitStepMs);
        return 0;
    }
    g_crashReportingThread = self;
    const long result = WriteCrashReport(pointers);
    g_crashReportWritten = true;
    return result;
}

namespace {

long WriteCrashReport(platform::ExceptionPointers *pointers) {
    if (!g_preparation.ready.load())
        Prepare(); // only when called directly, never armed by a signal
    const platform::SystemTime today =
        platform::LocalTimeOfUnixSeconds(platform::CurrentUnixSeconds());
    platform::CreateDirectorySafely(g_preparation.logsFolder);

    platform::CrashFile report;
    if (OpenReportFile(report, g_preparation.errorPrefix, g_preparation.errorSuffix, today)) {
        g_crashReportCount = 0;
        PrintHeader(report);
        if (pointers && pointers->ExceptionRecord)
            PrintFaultingAccess(report, *pointers->ExceptionRecord);
        if (pointers && pointers->ContextRecord) {
            const platform::CrashContext &context = *pointers->ContextRecord;
            PrintRegisters(report, context);
            PrintCodeBytes(report, context.instructionPointer);
            CrashReportPrint(report, L"\r\n\r\nStack:\r\n");
            uint64_t end = context.stackPointer + kCrashStackDumpBytes;
            if (context.stackBase && context.stackBase < end)
                end = context.stackBase;
            CrashReportStack(report, context.stackPointer, end);
        }
        ModuleReport modules{&report, 0};
        platform::EnumerateLoadedModules(ReportModule, &modules);
        CrashReportFlush(report);
        report.Close();
    }

    platform::CrashFile dump;
    if (OpenReportFile(dump, g_preparation.dumpPrefix, g_preparation.dumpSuffix, today)) {
        CrashWriteMiniDump(dump, pointers);
        dump.Close();
    }
    return 0;
}

} // namespace
