#include "platform/guid/Guid.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/random.h>

namespace platform {
namespace {

// A table: a project load parses the stored id of every item it reads.
struct HexTable {
    int8_t values[256];
    constexpr HexTable() : values() {
        for (int c = 0; c < 256; ++c)
            values[c] = -1;
        for (int c = '0'; c <= '9'; ++c)
            values[c] = static_cast<int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            values[c] = static_cast<int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            values[c] = static_cast<int8_t>(c - 'A' + 10);
    }
};
constexpr HexTable kHexTable;

int HexValue(char c) {
    return kHexTable.values[static_cast<uint8_t>(c)];
}

// Reads `digits` hex digits at `text`; false on any non-hex character.
bool ReadHex(const char *text, int digits, uint64_t *value) {
    *value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0)
            return false;
        *value = (*value << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

// Every object made gets a fresh id, and a project load makes one per item:
// the random bytes come from the system in blocks held per thread instead of
// one system call per id. A forked child drops what its parent had drawn, so
// the two never hand out the same ids.
std::atomic<uint32_t> g_forkGeneration{0};

void CountFork() { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }

const bool g_forkCounted = pthread_atfork(nullptr, nullptr, &CountFork) == 0;

bool FillFromSystem(uint8_t *bytes, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t n = getrandom(bytes + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(n);
    }
    return true;
}

bool RandomBytes(uint8_t *out, size_t size) {
    struct Block {
        uint8_t bytes[4096];
        size_t used = sizeof bytes;
        uint32_t generation = 0;
    };
    thread_local Block block;
    const uint32_t generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (!g_forkCounted || size > sizeof block.bytes)
        return FillFromSystem(out, size);
    if (block.generation != generation || sizeof block.bytes - block.used < size) {
        if (!FillFromSystem(block.bytes, sizeof block.bytes))
            return false;
        block.used = 0;
        block.generation = generation;
    }
    std::memcpy(out, block.bytes + block.used, size);
    block.used += size;
    return true;
}

} // namespace

bool UuidCreate(GUID *guid) {
    if (!guid)
        return false;
    uint8_t bytes[16];
    if (!RandomBytes(bytes, sizeof bytes)) {
        *guid = GUID{};
        return false;
    }
    std::memcpy(guid, bytes, sizeof bytes);
    guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);  // version 4
    guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    return true;
}

GUID CreateGuid() {
    GUID guid{};
    UuidCreate(&guid);
    return guid;
}

std::string GuidToString(const GUID &g) {
    // Written digit by digit: a project load names every item it reads, and
    // a formatted print per id showed in its profile.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kGuidTextLength, '-');
    size_t at = 0;
    const auto put = [&](uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            text[at++] = kDigits[(value >> (4 * i)) & 0xF];
    };
    put(g.Data1, 8);
    ++at;
    put(g.Data2, 4);
    ++at;
    put(g.Data3, 4);
    ++at;
    put(static_cast<uint64_t>(g.Data4[0]) << 8 | g.Data4[1], 4);
    ++at;
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    return text;
}

bool UuidFromString(const char *text, GUID *guid) {
    if (!guid)
        return false;
    *guid = GUID{};
    if (!text || std::strlen(text) != kGuidTextLength)
        return false;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    uint64_t d1, d2, d3, d4a, d4b;
    if (!ReadHex(text, 8, &d1) || !ReadHex(text + 9, 4, &d2) || !ReadHex(text + 14, 4, &d3) ||
        !ReadHex(text + 19, 4, &d4a) || !ReadHex(text + 24, 12, &d4b))
        return false;
    GUID parsed{};
    parsed.Data1 = static_cast<uint32_t>(d1);
    parsed.Data2 = static_cast<uint16_t>(d2);
    parsed.Data3 = static_cast<uint16_t>(d3);
    parsed.Data4[0] = static_cast<uint8_t>(d4a >> 8);
    parsed.Data4[1] = static_cast<uint8_t>(d4a);
    for (int i = 0; i < 6; ++i)
        parsed.Data4[2 + i] = static_cast<uint8_t>(d4b >> (8 * (5 - i)));
    *guid = parsed;
    return true;
}

bool IsNullGuid(const GUID &guid) {
    return guid == GUID{};
}

} // namespace platform
