// A DLL built like ours that uses what the C++ runtime's thread support offers
// a plug-in: threads started and joined, contended, recursive and timed
// mutexes, a condition variable, call_once, a thread_local and exceptions.
// The reload test loads it many times; its one export checks that the locks
// still exclude and wake, and answers the number of faults it saw.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

thread_local int perThread = 0;

int countUnderContention() {
    std::mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::lock_guard<std::mutex> lock(mutex);
                ++counter;
                if (i % 256 == 0) std::this_thread::yield();  // hold it while others wait
            }
        });
    for (auto& t : threads) t.join();
    return counter == 4 * 2000 ? 0 : 1;
}

int recursiveAndTimed() {
    int faults = 0;
    std::recursive_mutex recursive;
    {
        std::lock_guard<std::recursive_mutex> outer(recursive);
        std::lock_guard<std::recursive_mutex> inner(recursive);
        std::thread other([&] { faults += recursive.try_lock() ? 1 : 0; });
        other.join();
    }
    if (!recursive.try_lock())
        ++faults;
    else
        recursive.unlock();

    std::timed_mutex timed;
    timed.lock();
    std::thread waiter([&] { faults += timed.try_lock_for(std::chrono::milliseconds(20)) ? 1 : 0; });
    waiter.join();
    timed.unlock();
    if (!timed.try_lock_for(std::chrono::milliseconds(20)))
        ++faults;
    else
        timed.unlock();
    return faults;
}

int pingPong() {
    std::mutex mutex;
    std::condition_variable turn;
    int ball = 0;
    std::thread partner([&] {
        for (int i = 0; i < 50; ++i) {
            std::unique_lock<std::mutex> lock(mutex);
            turn.wait(lock, [&] { return ball % 2 == 1; });
            ++ball;
            turn.notify_all();
        }
    });
    for (int i = 0; i < 50; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return ball % 2 == 0; });
        ++ball;
        turn.notify_all();
    }
    partner.join();
    return ball == 100 ? 0 : 1;
}

int onceAndExceptions() {
    static std::once_flag once;
    int runs = 0;
    std::thread a([&] { std::call_once(once, [&] { ++runs; }); });
    std::call_once(once, [&] { ++runs; });
    a.join();
    int caught = 0;
    std::thread thrower([&] {
        perThread = 7;
        try {
            throw std::runtime_error("on another thread");
        } catch (const std::runtime_error&) {
            ++caught;
        }
    });
    thrower.join();
    try {
        throw std::logic_error("on the caller's thread");
    } catch (const std::logic_error&) {
        ++caught;
    }
    return (runs == 1 ? 0 : 1) + (caught == 2 ? 0 : 1) + (perThread == 0 ? 0 : 1);
}

}  // namespace

extern "C" __declspec(dllexport) int exerciseThreadRuntime() {
    return countUnderContention() + recursiveAndTimed() + pingPong() + onceAndExceptions();
}
