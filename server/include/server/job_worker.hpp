#pragma once

// A thread that runs jobs one at a time, in the order of their due times (equal times in the order
// they were queued). The server keeps slow work off the world tick with it: password hashing and
// the database.
//
// A worker that was never started runs nothing by itself: run_due() runs the queued jobs on the
// caller's thread, in the same order and only once they are due by the caller's clock. Tests and
// fuzz targets drive the server that way, without threads.

#include "server/background_thread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

class job_worker {
public:
    using clock = std::chrono::steady_clock;

    job_worker() = default;
    job_worker(const job_worker&) = delete;
    job_worker& operator=(const job_worker&) = delete;
    ~job_worker() {
        stop();
    }

    void start() {
        thread = std::thread{ [this] {
            become_background_thread();
            run();
        } };
    }

    using ticket = std::pair<clock::time_point, uint64_t>;

    ticket post(std::function<void()> job, clock::time_point due = clock::now()) {
        ticket posted;
        {
            std::lock_guard lock{ mutex };
            posted = { due, next_sequence++ };
            jobs.emplace(posted, std::move(job));
        }
        wake.notify_one();
        return posted;
    }

    // Takes a job that has not begun out of the queue. False when it began (or ended) already.
    bool cancel(const ticket& posted) {
        std::lock_guard lock{ mutex };
        return jobs.erase(posted) != 0;
    }

    // Runs the jobs already due and then those queued before the call, then ends the thread.
    void stop() {
        if (!thread.joinable()) {
            return;
        }
        {
            std::lock_guard lock{ mutex };
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    // Drops the jobs not yet begun; returns how many. The job running now, if any, finishes.
    std::size_t discard_pending() {
        std::lock_guard lock{ mutex };
        const std::size_t dropped{ jobs.size() };
        jobs.clear();
        return dropped;
    }

    // Only on a worker that was never started. Runs every job due at now, including those the jobs
    // themselves queue for then; returns how many ran.
    int run_due(clock::time_point now) {
        int ran{ 0 };
        while (true) {
            std::function<void()> job;
            {
                std::lock_guard lock{ mutex };
                if (jobs.empty() || jobs.begin()->first.first > now) {
                    return ran;
                }
                job = std::move(jobs.begin()->second);
                jobs.erase(jobs.begin());
            }
            job();
            ran++;
        }
    }

private:
    void run() {
        std::unique_lock lock{ mutex };
        while (true) {
            if (jobs.empty()) {
                if (stopping) {
                    return;
                }
                wake.wait(lock);
                continue;
            }
            const auto first = jobs.begin();
            // On the way out, delayed jobs run at once rather than hold the shutdown.
            if (!stopping && first->first.first > clock::now()) {
                wake.wait_until(lock, first->first.first);
                continue;
            }
            auto job = std::move(first->second);
            jobs.erase(first);
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::pair<clock::time_point, uint64_t>, std::function<void()>> jobs;
    uint64_t next_sequence{ 0 };
    bool stopping{ false };
};
