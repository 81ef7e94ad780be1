#pragma once

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace test {

// Runs `run(&result)` once alone, then on `threadCount` threads at once, and
// expects every concurrent result to equal the lone one: code with hidden
// shared state shows up as a difference.
template <class Result, class Run>
void ExpectSameResultOnThreads(const Run &run, int threadCount = 8) {
    Result expected;
    run(&expected);
    std::vector<Result> results(threadCount);
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back(run, &result);
    for (auto &thread : threads)
        thread.join();
    for (const auto &result : results)
        EXPECT_EQ(result, expected);
}

} // namespace test
