#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A 32-bit value that every process opening the same name sees: a POSIX
// shared-memory object. The value carries the id of the process that stored
// it; a value whose process has ended reads as 0, so a process that died
// without clearing its value does not hold it for ever.
class SharedWord {
public:
    // name: a POSIX shared-memory name ("/..."); the environment variable
    // ORBELUNE_SHARED_WORD_PREFIX, when set, replaces the default prefix so
    // that independent runs (tests) do not see each other.
    explicit SharedWord(const std::string &name);
    ~SharedWord();
    SharedWord(const SharedWord &) = delete;
    SharedWord &operator=(const SharedWord &) = delete;

    bool IsValid() const { return m_slot != nullptr; }
    uint32_t Load() const;
    void Store(uint32_t value);
    // Stores 0 only when the word still holds value; true when it did.
    bool ClearIf(uint32_t value);
    const std::string &Name() const { return m_name; }
    // Removes the shared object of a name (tests clean up with it).
    static void Unlink(const std::string &name);
    static std::string ResolveName(const std::string &name);

private:
    struct Slot;
    std::string m_name;
    Slot *m_slot = nullptr;
};

} // namespace platform
