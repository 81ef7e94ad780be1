/*
 * Answers questions about the machine and the process from system calls, the account database, the
 * environment and files under /proc. The memory queries share one pattern: a ProcLineReader yields
 * lines, the wanted fields are parsed out, and figures in kB or pages are turned into bytes.
 * GetMemoryStatus also runs SurveyAddressSpace for its virtual figures, so it reads two files.
 * Nothing is kept between calls; each memory result is a fresh snapshot.
 */
#include "platform/system/SystemInfo.h"

#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "platform/system/ProcFile.h"
#include "platform/text/Utf16.h"

namespace platform {
namespace {

// Lowest address user mappings may take and the top of the user space.
constexpr uint64_t kLowestUserAddress = 0x10000;
constexpr uint64_t kUserSpaceTop = 0x00007FFFFFFFF000ull;

bool StartsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsImagePath(const char *path) {
    // Programs and shared objects: the main executable is recognised by being
    // an absolute path mapped executable or a ".so" in the name.
    return path[0] == '/' && (std::strstr(path, ".so") != nullptr);
}

} // namespace

uint32_t GetProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; the caller still gets at least one processor and may divide by
    // the count.
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

uint32_t GetProcessorType() {
    return kProcessorTypeX8664;
}

std::wstring GetUserName() {
    passwd entry{};
    passwd *result = nullptr;
    char buffer[4096];
    // The lookup stores the strings of entry in buffer, so the name must be converted before this
    // function returns. An unknown user gives 0 with a null result, hence the extra test.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result &&
        result->pw_name && *result->pw_name)
        return Utf8ToWide(result->pw_name);
    if (const char *user = getenv("USER"); user && *user)
        return Utf8ToWide(user);
    return std::wstring();
}

uint64_t UserAddressSpaceSize() {
    return kUserSpaceTop - kLowestUserAddress;
}

bool GetMemoryStatus(MemoryStatus *status) {
    if (!status)
        return false;
    *status = MemoryStatus{};
    ProcLineReader reader("/proc/meminfo");
    if (!reader.IsOpen())
        return false;
    uint64_t memTotal = 0, memAvailable = 0, swapTotal = 0, swapFree = 0;
    while (const char *line = reader.NextLine()) {
        uint64_t *target = nullptr;
        if (StartsWith(line, "MemTotal:"))
            target = &memTotal;
        else if (StartsWith(line, "MemAvailable:"))
            target = &memAvailable;
        else if (StartsWith(line, "SwapTotal:"))
            target = &swapTotal;
        else if (StartsWith(line, "SwapFree:"))
            target = &swapFree;
        if (!target)
            continue;
        // strchr cannot return null here, because each prefix that sets target contains the colon.
        const char *p = std::strchr(line, ':') + 1;
        while (*p == ' ')
            ++p;
        ParseDecimal(p, target);
        *target *= 1024; // kB
    }
    status->totalPhysical = memTotal;
    status->availablePhysical = memAvailable;
    status->totalPageFile = memTotal + swapTotal;
    status->availablePageFile = memAvailable + swapFree;
    // With 16,000 total and 4,000 available this is 12,000 * 100 / 16,000 = 75. The test keeps a
    // missing MemTotal from causing a division by zero.
    status->memoryLoad =
        memTotal ? static_cast<uint32_t>((memTotal - memAvailable) * 100 / memTotal) : 0;
    AddressSpaceSurvey survey;
    status->totalVirtual = UserAddressSpaceSize();
    // A failed survey leaves the free virtual size at 0 but does not fail the call.
    status->availableVirtual = SurveyAddressSpace(&survey) ? survey.totalFree : 0;
    return memTotal != 0;
}

bool SurveyAddressSpace(AddressSpaceSurvey *survey) {
    if (!survey)
        return false;
    *survey = AddressSpaceSurvey{};
    ProcLineReader reader("/proc/self/maps");
    if (!reader.IsOpen())
        return false;
    // Everything below cursor is already accounted for. The walk relies on the kernel listing
    // mappings in ascending order: after one that ends at 0x20000, a next one starting at 0x50000
    // adds a gap of 0x30000.
    uint64_t cursor = kLowestUserAddress;
    auto addFree = [&](uint64_t from, uint64_t to) {
        if (to <= from)
            return;
        const uint64_t gap = to - from;
        survey->totalFree += gap;
        if (gap > survey->largestFree)
            survey->largestFree = gap;
    };
    while (const char *line = reader.NextLine()) {
        MapsEntry entry;
        // Mappings above the user range, such as the vsyscall page, do not belong in the survey.
        if (!ParseMapsLine(line, &entry) || entry.start >= kUserSpaceTop)
            continue;
        // Clipping at both ends keeps bytes from being counted twice or beyond the top.
        const uint64_t start = entry.start < cursor ? cursor : entry.start;
        const uint64_t end = entry.end > kUserSpaceTop ? kUserSpaceTop : entry.end;
        if (end <= start)
            continue;
        addFree(cursor, start);
        cursor = end;
        const uint64_t size = end - start;
        const bool noAccess = entry.permissions[0] == '-' && entry.permissions[1] == '-' &&
                              entry.permissions[2] == '-';
        // The first test that fits decides the kind. Lack of access outranks the path, so an
        // inaccessible part of a library counts as reserved, and a file without ".so" in its path
        // counts as an image just where it is mapped executable.
        if (noAccess)
            survey->reserved += size;
        else if (IsImagePath(entry.path) || (entry.path[0] == '/' && entry.permissions[2] == 'x'))
            survey->committedImage += size;
        else if (entry.permissions[3] == 's' || entry.path[0] == '/')
            survey->committedMapped += size;
        else
            survey->committedPrivate += size;
    }
    // The stretch between the last mapping and the top is free space too.
    addFree(cursor, kUserSpaceTop);
    return true;
}

uint64_t GetProcessMemoryUsage() {
    ProcLineReader reader("/proc/self/statm");
    const char *line = reader.NextLine();
    if (!line)
        return 0;
    uint64_t size = 0, resident = 0;
    const char *p = ParseDecimal(line, &size);
    while (*p == ' ')
        ++p;
    // The second number is the resident set, counted in pages.
    ParseDecimal(p, &resident);
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t GetPrivateMemoryUsage() {
    ProcLineReader reader("/proc/self/status");
    uint64_t kilobytes = 0;
    while (const char *line = reader.NextLine()) {
        const char *value = nullptr;
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            value = line + 8;
        else if (std::strncmp(line, "VmSwap:", 7) == 0)
            value = line + 7;
        if (!value)
            continue;
        while (*value == ' ' || *value == '\t')
            ++value;
        uint64_t field = 0;
        ParseDecimal(value, &field);
        // Both lines are added up; one that is absent simply contributes nothing.
        kilobytes += field;
    }
    return kilobytes * 1024;
}

} // namespace platform
