/*
 * Checks that ids are distinct, that their text form and bytes convert into each other, and that
 * bad text is refused. New ids go through GuidToString and UuidFromString and must come back byte
 * for byte. The fork test sends an id from a child process through a pipe and compares it with the
 * next one the parent makes.
 */
#include "platform/guid/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Guid, NewGuidsFormatAs36LowerCaseCharactersAndParseBack) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        platform::GUID guid;
        ASSERT_TRUE(platform::UuidCreate(&guid));
        const std::string text = platform::GuidToString(guid);
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(std::count(text.begin(), text.end(), '-'), 4);
        for (size_t k : {8u, 13u, 18u, 23u})
            EXPECT_EQ(text[k], '-');
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
        EXPECT_EQ(text[14], '4'); // random version
        platform::GUID parsed;
        ASSERT_TRUE(platform::UuidFromString(text.c_str(), &parsed));
        EXPECT_EQ(std::memcmp(&parsed, &guid, sizeof guid), 0);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 50u);
}

// Ids are drawn from random bytes kept per thread: a forked child must not
// hand out the ids its parent hands out next.
TEST(Guid, ForkedChildMakesOtherIdsThanItsParent) {
    platform::CreateGuid(); // the parent holds unused random bytes now
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const platform::GUID guid = platform::CreateGuid();
        const bool sent = write(pipeEnds[1], &guid, sizeof guid) == sizeof guid;
        // _exit ends the child here, so it does not run on into the rest of the test or the
        // remaining tests.
        _exit(sent ? 0 : 1);
    }
    // The parent drops its copy of the write end, or read would wait forever if the child died
    // without writing.
    close(pipeEnds[1]);
    platform::GUID fromChild{};
    const ssize_t got = read(pipeEnds[0], &fromChild, sizeof fromChild);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof fromChild));
    const platform::GUID fromParent = platform::CreateGuid();
    EXPECT_NE(std::memcmp(&fromChild, &fromParent, sizeof fromParent), 0);
}

TEST(Guid, TextFollowsTheWindowsByteLayout) {
    // The first three fields are stored low byte first, so 33 22 11 00 prints as 00112233 and 55
    // 44 as 4455. The last eight bytes print in the order they are stored.
    const uint8_t bytes[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    platform::GUID guid;
    std::memcpy(&guid, bytes, sizeof bytes);
    EXPECT_EQ(platform::GuidToString(guid), "00112233-4455-6677-8899-aabbccddeeff");
    platform::GUID parsed;
    ASSERT_TRUE(platform::UuidFromString("00112233-4455-6677-8899-AABBCCDDEEFF", &parsed));
    EXPECT_EQ(std::memcmp(&parsed, bytes, sizeof bytes), 0);
}

TEST(Guid, MalformedTextIsRefusedAndZeroed) {
    const char *malformed[] = {
        "",
        "00112233-4455-6677-8899-aabbccddeef",   // short
        "00112233-4455-6677-8899-aabbccddeeff0", // long
        "{0112233-4455-6677-8899-aabbccddeeff}",
        "00112233-4455-6677-8899_aabbccddeeff", // wrong separator
        "0011223g-4455-6677-8899-aabbccddeeff", // not hex
        "00112233-4455-6677-88-99aabbccddeeff", // hyphen misplaced
        nullptr,
    };
    for (const char *text : malformed) {
        // The output starts as a real id, so a null result shows that the failed parse cleared it.
        platform::GUID guid = platform::CreateGuid();
        EXPECT_FALSE(platform::UuidFromString(text, &guid)) << (text ? text : "(null)");
        EXPECT_TRUE(platform::IsNullGuid(guid));
    }
}

} // namespace
