/*
 * Keeps a value and the process id of its writer in a POSIX shared-memory object, so processes
 * that open the same name see one word. The constructor maps the object; loads, stores and
 * conditional clears then work on it as single atomic operations, without a lock. If mapping
 * fails, the slot stays null, loads give 0 and stores do nothing.
 */
#include "platform/shm/SharedWord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform {

// Value and owner travel together in one 64-bit atomic so that a reader
// never pairs a value with another process's id.
struct SharedWord::Slot {
    std::atomic<uint64_t> packed;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the shared word must be lock-free to work across processes");

namespace {

uint64_t Pack(uint32_t value, uint32_t owner) {
    return (static_cast<uint64_t>(owner) << 32) | value;
}

// Signal 0 only probes for the process, and EPERM means it exists under another user. Id 0 is
// excluded because kill would take it as the caller's own process group.
bool ProcessAlive(uint32_t pid) {
    if (pid == 0)
        return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

// With the prefix "t1", "/word" becomes "/t1-word"; an unset or empty prefix leaves the name as it
// is.
std::string SharedWord::ResolveName(const std::string &name) {
    const char *prefix = std::getenv("ORBELUNE_SHARED_WORD_PREFIX");
    if (!prefix || !*prefix)
        return name;
    std::string resolved =
        std::string("/") + prefix + "-" + (name[0] == '/' ? name.substr(1) : name);
    return resolved;
}

SharedWord::SharedWord(const std::string &name) : m_name(ResolveName(name)) {
    const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A new object is zero-filled; growing an existing one keeps its value.
    if (ftruncate(fd, sizeof(Slot)) == 0) {
        void *memory = mmap(nullptr, sizeof(Slot), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED)
            m_slot = static_cast<Slot *>(memory);
    }
    // The mapping stays valid after the descriptor is closed.
    close(fd);
}

SharedWord::~SharedWord() {
    if (m_slot)
        munmap(m_slot, sizeof(Slot));
}

uint32_t SharedWord::Load() const {
    if (!m_slot)
        return 0;
    const uint64_t packed = m_slot->packed.load();
    const uint32_t value = static_cast<uint32_t>(packed);
    if (value == 0)
        return 0;
    const uint32_t owner = static_cast<uint32_t>(packed >> 32);
    // A dead owner's value reads as 0 but remains in the memory until a store or clear replaces
    // it.
    return ProcessAlive(owner) ? value : 0;
}

void SharedWord::Store(uint32_t value) {
    if (m_slot)
        m_slot->packed.store(value ? Pack(value, static_cast<uint32_t>(getpid())) : 0);
}

// Compares the stored value without looking at its owner, so it can also clear a value that
// another process stored.
bool SharedWord::ClearIf(uint32_t value) {
    if (!m_slot)
        return false;
    uint64_t expected = m_slot->packed.load();
    if (static_cast<uint32_t>(expected) != value)
        return false;
    // Compares value and owner together, so a store made since the load is not wiped out.
    return m_slot->packed.compare_exchange_strong(expected, 0);
}

// Existing mappings keep working on the old object, while a later open of the name creates a new
// one that starts at 0.
void SharedWord::Unlink(const std::string &name) {
    shm_unlink(ResolveName(name).c_str());
}

} // namespace platform
