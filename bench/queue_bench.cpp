// SPDX-License-Identifier: MIT
// URL parsing, next-item selection on large queues, and saving and loading a large queue file.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/queue_list.h"
#include "core/url.h"
#include "engine/queue_file.h"
#include "platform/file_util.h"

namespace {

using bw::core::QueueList;

void fillQueue(QueueList &queue, int items, int sites)
{
    for (int i = 0; i < items; ++i) {
        const int site = i % sites;
        queue.addItem("ftp://user" + std::to_string(site) + ":pw@host" + std::to_string(site)
                + ".example.org:21/pub/dir/file" + std::to_string(i) + ".zip",
            "/home/u/dl/file" + std::to_string(i) + ".zip");
    }
}

void BM_ParseUrl(benchmark::State &state)
{
    const std::string text =
        "ftp://someone:secret%21@ftp.example.org:2121/pub/linux/distro%20x/image-1.2.iso";
    bw::core::Url url;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bw::core::parseUrl(text, url));
        benchmark::DoNotOptimize(url.fileName.data());
    }
}

BENCHMARK(BM_ParseUrl);

// A new worker (no site yet) picks the first ready item; the item is put back afterwards.
void BM_SelectNextFreshWorker(benchmark::State &state)
{
    QueueList queue;
    queue.setDefaults({.perSiteLimit = 1});
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        bw::core::Selection selection = queue.selectNext("", 0, "", false);
        benchmark::DoNotOptimize(selection.id);
        queue.setStatus(selection.id, bw::core::ItemStatus::StatusIdle);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SelectNextFreshWorker)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// As above, with a site of its own for every item: what a call costs grows with the sites.
void BM_SelectNextFreshWorkerSiteEach(benchmark::State &state)
{
    QueueList queue;
    queue.setDefaults({.perSiteLimit = 1});
    fillQueue(queue, static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bw::core::Selection selection = queue.selectNext("", 0, "", false);
        benchmark::DoNotOptimize(selection.id);
        queue.setStatus(selection.id, bw::core::ItemStatus::StatusIdle);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SelectNextFreshWorkerSiteEach)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A worker connected to a site in the middle of the list continues there.
void BM_SelectNextContinuing(benchmark::State &state)
{
    QueueList queue;
    queue.setDefaults({.perSiteLimit = 1});
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        bw::core::Selection selection = queue.selectNext("host50.example.org", 21, "user50", true);
        benchmark::DoNotOptimize(selection.id);
        queue.setStatus(selection.id, bw::core::ItemStatus::StatusIdle);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SelectNextContinuing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A worker whose site has nothing left: it judges every other site and changes to the first ready one.
void BM_SelectNextContinuingSiteDone(benchmark::State &state)
{
    QueueList queue;
    queue.setDefaults({.perSiteLimit = 1});
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state) {
        bw::core::Selection selection = queue.selectNext("elsewhere.example.org", 21, "user", true);
        benchmark::DoNotOptimize(selection.id);
        queue.setStatus(selection.id, bw::core::ItemStatus::StatusIdle);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SelectNextContinuingSiteDone)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The copies a window or the command-line runner takes of a large queue.
void BM_SnapshotAll(benchmark::State &state)
{
    QueueList queue;
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.snapshot().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SnapshotAll)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StatesAll(benchmark::State &state)
{
    QueueList queue;
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.states().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_StatesAll)->Arg(100000)->Unit(benchmark::kMillisecond);

// Nothing can start: every site is at its limit, so every pass walks everything.
void BM_AnyEligibleAllBlocked(benchmark::State &state)
{
    QueueList queue;
    queue.setDefaults({.perSiteLimit = 1});
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    while (queue.selectNext("", 0, "", false).found) {}
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.anyEligible());
}

BENCHMARK(BM_AnyEligibleAllBlocked)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// What a save copies under the queue's lock (the rest of the save runs without it).
void BM_SavedItemsUnderLock(benchmark::State &state)
{
    QueueList queue;
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.savedItems().items.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SavedItemsUnderLock)->Arg(100000)->Unit(benchmark::kMillisecond);

class QueueFileFixture
{
public:
    QueueFileFixture()
        : m_path(bw::platform::createTempFile("bwbench"))
    {}

    ~QueueFileFixture() { std::filesystem::remove(m_path); }

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void BM_SaveQueueFile(benchmark::State &state)
{
    QueueFileFixture file;
    QueueList queue;
    fillQueue(queue, static_cast<int>(state.range(0)), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(bw::engine::saveQueueFile(file.path(), queue));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(
        state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(file.path())));
}

BENCHMARK(BM_SaveQueueFile)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LoadQueueFile(benchmark::State &state)
{
    QueueFileFixture file;
    {
        QueueList queue;
        fillQueue(queue, static_cast<int>(state.range(0)), 100);
        bw::engine::saveQueueFile(file.path(), queue);
    }
    // Each pass loads into a fresh queue (its destruction included).
    for (auto _ : state) {
        QueueList queue;
        bw::engine::QueueFileLoadResult result = bw::engine::loadQueueFile(file.path(), queue);
        benchmark::DoNotOptimize(result.loadedCount);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(
        state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(file.path())));
}

BENCHMARK(BM_LoadQueueFile)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
