/*
 * Turns fatal signals into a call to one process-wide filter and supplies the system-call helpers
 * such a filter can use while the process is failing. Setting the first filter installs the
 * handlers. On a fault, the handler builds a record and a register context on its own stack, calls
 * the filter, then restores the earlier disposition and lets the signal go on. Modules and
 * mappings are read from /proc, and their headers are copied by the kernel rather than
 * dereferenced. Local times rest on an offset stored at installation, so that step has to come
 * before any conversion.
 */
#include "platform/crash/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/file/File.h"
#include "platform/system/ProcFile.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAlternateStackSize = 64 * 1024;

// Atomic because a handler on one thread may read it while another thread exchanges it.
std::atomic<TopLevelExceptionFilter> g_filter{nullptr};
std::atomic<bool> g_installed{false};
// Indexed by signal number, hence NSIG entries; InstallHandlers fills only those listed in
// kSignals.
struct sigaction g_previous[NSIG];
std::atomic<long> g_utcOffsetSeconds{0};
alignas(16) char g_firstAlternateStack[kAlternateStackSize];

// The signal picks the code, and si_code refines it for two of them: SIGFPE with FPE_INTDIV
// becomes a divide by zero, any other SIGFPE an invalid operation. SIGABRT takes the default
// branch.
uint32_t ExceptionCodeOf(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return code == BUS_ADRERR ? EXCEPTION_IN_PAGE_ERROR : EXCEPTION_ACCESS_VIOLATION;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
    default:
        return EXCEPTION_FATAL_APP_EXIT;
    }
}

void FillContext(const ucontext_t *uc, CrashContext *context) {
#if defined(__x86_64__)
    const greg_t *g = uc->uc_mcontext.gregs;
    const struct {
        const char *name;
        int index;
    } order[] = {
        {"RDI", REG_RDI}, {"RSI", REG_RSI}, {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX},
        {"RDX", REG_RDX}, {"RIP", REG_RIP}, {"RBP", REG_RBP}, {"RSP", REG_RSP}, {"EFlags", REG_EFL},
        {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12},
        {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
    };
    // These 18 entries and the two segment registers below make 20, within the 24 slots of
    // kMaxRegisters. Nothing checks the bound here, so raise that constant before adding more than
    // four.
    for (const auto &r : order) {
        context->registers[context->registerCount++] = {r.name, static_cast<uint64_t>(g[r.index])};
    }
    // The kernel packs 16-bit selectors into this one word: CS in the lowest 16 bits, SS in the
    // highest.
    const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    context->registers[context->registerCount++] = {"SegCs", segments & 0xFFFF};
    context->registers[context->registerCount++] = {"SegSs", (segments >> 48) & 0xFFFF};
    context->instructionPointer = static_cast<uint64_t>(g[REG_RIP]);
    context->stackPointer = static_cast<uint64_t>(g[REG_RSP]);
#else
    (void)uc;
#endif
    context->stackBase = MappingEnd(context->stackPointer);
}

void RestoreAndPassOn(int signal, const siginfo_t *info) {
    struct sigaction next = g_previous[signal];
    // Ignoring a hardware fault would re-run the faulting instruction forever.
    if (next.sa_handler == SIG_IGN)
        next.sa_handler = SIG_DFL;
    // Has to come before the raise below. The signal is blocked while its handler runs, so a
    // raised one stays pending until OnFatalSignal returns and then meets this disposition.
    sigaction(signal, &next, nullptr);
    // A fault re-executes on return and meets the restored handler; a signal
    // that was sent (abort, kill) has to be sent again.
    if (info->si_code <= 0 || signal == SIGABRT)
        raise(signal);
}

void OnFatalSignal(int signal, siginfo_t *info, void *rawContext) {
    // The filter's system calls may change errno, and the interrupted code could still go on if an
    // earlier handler lets it.
    const int savedErrno = errno;
    CrashExceptionRecord record;
    record.signalNumber = signal;
    record.signalCode = info->si_code;
    record.ExceptionCode = ExceptionCodeOf(signal, info->si_code);
    CrashContext context;
    FillContext(static_cast<const ucontext_t *>(rawContext), &context);
    record.ExceptionAddress = context.instructionPointer;
    // A positive si_code means the kernel raised the fault. For a signal sent by kill, si_addr
    // holds no accessed address, so NumberParameters stays 0.
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && info->si_code > 0) {
        record.NumberParameters = 2;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code is set for writes.
        const auto *uc = static_cast<const ucontext_t *>(rawContext);
        // Error code 6, a user-mode write to an absent page, gives 6 & 2 = 2 and so 1; code 4, the
        // same for a read, gives 0.
        record.ExceptionInformation[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#endif
        record.ExceptionInformation[1] = reinterpret_cast<uint64_t>(info->si_addr);
    }
    ExceptionPointers pointers{&record, &context};
    // Loaded once, so a concurrent change to null cannot slip in between the test and the call.
    // The filter's return value is not used.
    if (TopLevelExceptionFilter filter = g_filter.load())
        filter(&pointers);
    RestoreAndPassOn(signal, info);
    errno = savedErrno;
}

// Returns true without touching `memory` when the thread already has an alternate stack. The block
// must otherwise outlive the thread's use of it, as the kernel keeps the pointer.
bool InstallAlternateStack(void *memory, size_t size) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return true; // the thread already has one (a sanitizer's, or ours)
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    return sigaltstack(&stack, nullptr) == 0;
}

// localtime_r may take locks and read time-zone files, so it runs here, outside any handler, and
// leaves a plain number behind.
void CaptureUtcOffset() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;
}

void InstallHandlers() {
    // An alternate stack belongs to one thread, so this static block serves only the thread that
    // installs the handlers; others use EnsureAlternateSignalStack.
    InstallAlternateStack(g_firstAlternateStack, sizeof g_firstAlternateStack);
    CaptureUtcOffset();
    for (int signal : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        // SA_SIGINFO selects the three-argument handler that receives the fault details and
        // registers. SA_ONSTACK moves it to the alternate stack; without it, an overflowed stack
        // would have no room for the handler's frame.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &g_previous[signal]);
    }
}

// Modules are found in /proc/self/maps, never through the dynamic loader:
// its lock may be held by the very thread that faulted (inside dlopen), and
// asking for it from the handler would hang the report.
struct ModuleWalk {
    ModuleVisitor visitor;
    void *context;
    char exePath[4096];
};

// Visits the module mapped from offset 0 at `start`, when it is an ELF image.
void VisitModuleAt(uint64_t start, const char *path, ModuleWalk &walk) {
    ElfW(Ehdr) header;
    // The entry size must match because the loops below step through the table by sizeof ph.
    if (!ReadMemorySafely(start, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phnum == 0 ||
        header.e_phentsize != sizeof(ElfW(Phdr)))
        return;
    // Finds the span of the loadable segments. Segments at 0 with size 0x1000 and at 0x2000 with
    // size 0x500 give low 0 and high 0x2500.
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) ph;
        if (!ReadMemorySafely(start + header.e_phoff + i * sizeof ph, &ph, sizeof ph))
            return;
        if (ph.p_type == PT_LOAD) {
            low = ph.p_vaddr < low ? ph.p_vaddr : low;
            high = ph.p_vaddr + ph.p_memsz > high ? ph.p_vaddr + ph.p_memsz : high;
        }
    }
    if (high == 0)
        return;
    // The first loadable segment starts at the mapping, page-aligned.
    const uint64_t bias = start - (low & ~uint64_t{4095});
    LoadedModule module;
    // A second pass, because locating a note needs the bias, which is known only after every
    // loadable segment has been seen.
    for (int i = 0; i < header.e_phnum && module.buildId == nullptr; ++i) {
        ElfW(Phdr) ph;
        if (!ReadMemorySafely(start + header.e_phoff + i * sizeof ph, &ph, sizeof ph))
            return;
        if (ph.p_type != PT_NOTE)
            continue;
        // GNU build id: the module's identity in place of a PE checksum.
        uint64_t at = bias + ph.p_vaddr;
        const uint64_t end = at + ph.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            if (!ReadMemorySafely(at, &note, sizeof note))
                break;
            // The name and the descriptor are each padded to 4 bytes. With a 12-byte header, a
            // 4-byte name and a 20-byte id, the id starts at at + 16 and the next note at at + 36.
            const uint64_t name = at + sizeof note;
            const uint64_t desc = name + ((note.n_namesz + 3) & ~3u);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                desc + note.n_descsz <= end) {
                // Points into the module's own mapped memory, not at a copy, so it holds only
                // while the module stays mapped.
                module.buildId = reinterpret_cast<const uint8_t *>(desc);
                module.buildIdSize = note.n_descsz;
                break;
            }
            at = desc + ((note.n_descsz + 3) & ~3u);
        }
    }
    // A program linked at 0x400000 and mapped there has bias 0 and base 0x400000; a shared object
    // with low 0 has its mapping start as both.
    module.imageBase = bias + low;
    module.imageSize = static_cast<uint32_t>(high - low);
    module.path = path;
    walk.visitor(module, walk.context);
}

// One pass over the mappings: the program's own image, or every other one.
void VisitMappedModules(ModuleWalk &walk, bool program) {
    ProcLineReader reader("/proc/self/maps");
    while (const char *line = reader.NextLine()) {
        MapsEntry entry;
        // Only a file's mapping from offset 0 can begin with its ELF header. The other tests drop
        // anonymous memory and bracketed names such as [stack].
        if (!ParseMapsLine(line, &entry) || entry.offset != 0 || entry.inode == 0 ||
            entry.path[0] != '/')
            continue;
        if ((std::strcmp(entry.path, walk.exePath) == 0) == program)
            VisitModuleAt(entry.start, entry.path, walk);
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int *year, unsigned *month, unsigned *day) {
    // Years are counted from 1 March, which puts the leap day last, in eras of 400 years or 146097
    // days. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1 of month
    // 1. January belongs to the next civil year, so 1969 + 1 = 1970.
    days += 719468;
    // The shift makes the division round down for negative days: -1 gives era -1 and doe 146096,
    // not era 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(y + (*month <= 2));
}

} // namespace

TopLevelExceptionFilter SetUnhandledExceptionFilter(TopLevelExceptionFilter filter) {
    // Stored before the handlers go in, so the first signal they catch already finds it. A null
    // filter is allowed: the handler then just passes the signal on.
    const TopLevelExceptionFilter previous = g_filter.exchange(filter);
    bool expected = false;
    // Only the one caller that flips the flag installs; a second installation would save our own
    // handler as the previous one.
    if (g_installed.compare_exchange_strong(expected, true))
        InstallHandlers();
    return previous;
}

bool EnsureAlternateSignalStack() {
    // Tested before mapping, so repeated calls on a thread do not map a new block each time.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return true;
    // Kept for the life of the process: a thread may fault until its last instruction.
    void *memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    return InstallAlternateStack(memory, kAlternateStackSize);
}

void SleepSafely(int milliseconds) {
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the remaining time back into `wait`, so an interrupted sleep resumes for
    // the rest instead of starting over. Any other error ends the loop.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

bool ReadMemorySafely(uint64_t address, void *out, size_t size) {
    if (size == 0)
        return true;
    iovec local{out, size};
    iovec remote{reinterpret_cast<void *>(address), size};
    // The kernel does the copying, so an unmapped address comes back as an error instead of
    // raising another signal.
    const ssize_t n = syscall(SYS_process_vm_readv, getpid(), &local, 1ul, &remote, 1ul, 0ul);
    if (n == static_cast<ssize_t>(size))
        return true;
    // Other errors, such as a bad address, are final. A short count goes on to the second method,
    // which must then deliver the full size.
    if (n < 0 && errno != EPERM && errno != ENOSYS)
        return false;
    // Where process_vm_readv is refused, /proc/self/mem does the same.
    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = pread(fd, out, size, static_cast<off_t>(address));
    close(fd);
    return got == static_cast<ssize_t>(size);
}

uint64_t MappingEnd(uint64_t address) {
    ProcLineReader reader("/proc/self/maps");
    while (const char *line = reader.NextLine()) {
        MapsEntry entry;
        // A mapping's end is exclusive: an address equal to entry.end belongs to the next mapping,
        // if any.
        if (ParseMapsLine(line, &entry) && address >= entry.start && address < entry.end)
            return entry.end;
    }
    return 0;
}

void EnumerateLoadedModules(ModuleVisitor visitor, void *context) {
    if (!visitor)
        return;
    ModuleWalk walk{visitor, context, {}};
    // "Unknown" equals no path starting with '/', so without the program's path the first pass
    // visits nothing and the second visits every module.
    if (!ExecutablePathSafely(walk.exePath, sizeof walk.exePath))
        std::strcpy(walk.exePath, "Unknown");
    VisitMappedModules(walk, true);
    VisitMappedModules(walk, false);
}

SystemTime LocalTimeOfUnixSeconds(int64_t seconds) {
    const int64_t local = seconds + g_utcOffsetSeconds.load();
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    // Division truncates toward zero, so moments before 1970 need a step back: -1 gives days 0 and
    // rest -1, corrected to day -1 and 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    SystemTime t;
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    // Adding 11 keeps the sum positive: day 0 gives 11 % 7 = 4, Thursday, and day -1 gives 10 % 7
    // = 3, Wednesday.
    t.wDayOfWeek = static_cast<uint16_t>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday
    t.wHour = static_cast<uint16_t>(rest / 3600);
    t.wMinute = static_cast<uint16_t>(rest / 60 % 60);
    t.wSecond = static_cast<uint16_t>(rest % 60);
    return t;
}

int64_t CurrentUnixSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

bool ExecutablePathSafely(char *out, size_t capacity) {
    if (!out || capacity < 2)
        return false;
    // readlink adds no terminating zero, so one byte is held back for it. A path longer than the
    // buffer is cut.
    const ssize_t n = readlink("/proc/self/exe", out, capacity - 1);
    if (n <= 0)
        return false;
    out[n] = '\0';
    return true;
}

// The outputs are written only on success.
bool FileFactsSafely(const char *path, int64_t *size, int64_t *modified) {
    struct stat st {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool known = fstat(fd, &st) == 0;
    close(fd);
    if (known) {
        *size = st.st_size;
        *modified = st.st_mtime;
    }
    return known;
}

bool CreateDirectorySafely(const char *path) {
    if (mkdir(path, 0755) == 0)
        return true;
    struct stat st {};
    // EEXIST is also reported for a plain file, so the type is checked; stat follows links, so a
    // link to a directory counts. errno is tested first, before stat can change it.
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool CrashFile::CreateFresh(const char *path) {
    Close();
    unlink(path);
    // O_EXCL makes the call fail if something reappears under this name after the unlink, link or
    // file, rather than write into it.
    m_fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_fd >= 0)
        fchmod(m_fd, S_IRUSR | S_IWUSR); // whatever the umask
    return m_fd >= 0;
}

bool CrashFile::Write(const void *data, size_t size) {
    return WriteAllToDescriptor(m_fd, data, size);
}

void CrashFile::Close() {
    if (m_fd >= 0)
        close(m_fd);
    // Marks the descriptor as gone, so a second Close or the destructor cannot close a number the
    // process has since reused.
    m_fd = -1;
}

void ReadMemoryMap(ChunkVisitor visitor, void *context) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Chunks end wherever a read ends, possibly in the middle of a line. The buffer is reused,
        // so the visitor has to consume the data before it returns.
        visitor(buffer, static_cast<size_t>(n), context);
    }
    close(fd);
}

} // namespace platform
