// The current viewer is one word for the whole machine: a benchmark opening
// viewers on it would be refused (and measure nothing) whenever another
// engine process has a viewer current. The benchmark program gets a word of
// its own, as every test process does, before any viewer opens; a prefix set
// by the caller is kept.

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/shm/SharedWord.h"
#include "viewer/WindowRegistry.h"

namespace {

class BenchSharedWord {
public:
    BenchSharedWord() {
        if (std::getenv("ORBELUNE_SHARED_WORD_PREFIX"))
            return;
        m_prefix = "orbelune-bench-" + std::to_string(getpid());
        setenv("ORBELUNE_SHARED_WORD_PREFIX", m_prefix.c_str(), 1);
    }
    ~BenchSharedWord() {
        // The shared object of our own word goes with the run.
        if (!m_prefix.empty())
            platform::SharedWord::Unlink(WindowRegistry::kSharedWordName);
    }
    BenchSharedWord(const BenchSharedWord &) = delete;
    BenchSharedWord &operator=(const BenchSharedWord &) = delete;

private:
    std::string m_prefix;
};

const BenchSharedWord g_benchSharedWord;

} // namespace
