/*
 * Checks a word in shared memory that processes open by name, with fork supplying the second
 * process. The child answers through its exit status or the value it leaves, and the parent waits
 * for it before looking. A value reads as zero once the process that stored it has ended.
 */
#include "platform/shm/SharedWord.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using platform::SharedWord;

// The pid keeps parallel runs apart. Call this before fork, or parent and child get different
// names.
std::string UniqueName(const char *what) {
    return "/orbelune-word-test-" + std::to_string(getpid()) + "-" + what;
}

TEST(SharedWordTest, AnotherProcessSeesTheValueAndClearsIt) {
    const std::string name = UniqueName("peer");
    SharedWord word(name);
    ASSERT_TRUE(word.IsValid());
    word.Store(0x1234);
    const pid_t pid = fork();
    if (pid == 0) {
        SharedWord peer(name);
        const bool saw = peer.Load() == 0x1234;
        const bool cleared = peer.ClearIf(0x1234);
        // _Exit skips the destructors and exit handlers the child inherited from the test program.
        std::_Exit(saw && cleared ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(0u, word.Load());
    SharedWord::Unlink(name);
}

TEST(SharedWordTest, AValueLeftByAnEndedProcessReadsAsZero) {
    const std::string name = UniqueName("stale");
    const pid_t pid = fork();
    if (pid == 0) {
        SharedWord child(name);
        child.Store(77);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    SharedWord word(name);
    EXPECT_EQ(0u, word.Load());
    word.Store(78);
    EXPECT_EQ(78u, word.Load());
    EXPECT_FALSE(word.ClearIf(77)) << "only the value it still holds is cleared";
    EXPECT_EQ(78u, word.Load());
    SharedWord::Unlink(name);
}

} // namespace
