// Work on a stream of items that one thread meets in order (a table's rows, as a pass over
// its pages finds them): full batches go to workers of their own, each summing a slice of the
// batch into a part, and come back to that thread in order, with their parts, while the
// workers take the next batch. Each slice may keep a Room from batch to batch: buffers its
// sums reuse, so that the workers do not meet in the allocator for every batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "jet/core/kept_thread.h"
#include "jet/core/sync.h"

namespace jet {

struct NoRoom {};

template <typename Item, typename Part, typename Room = NoRoom>
class BatchPipeline {
public:
    // `sum(items, first, part[, room])`: a slice of a batch (its items from `first` on) into a
    // part `make_part` made, with the room of that slice (one thread at a time uses it); on the
    // workers, or on the calling thread for one worker or a small batch. `take(items, parts)`:
    // a batch and its parts, in slice order, on the calling thread. What `sum` throws comes
    // out of the Add or Finish that takes its batch.
    using MakePart = std::function<Part()>;
    using Sum = std::conditional_t<std::is_same_v<Room, NoRoom>,
                                   std::function<void(std::span<const Item>, std::size_t first, Part&)>,
                                   std::function<void(std::span<const Item>, std::size_t first, Part&, Room&)>>;
    using Take = std::function<void(std::span<const Item>, std::vector<Part>&)>;

    // Items a batch. Large: every hand-over wakes and waits for all the workers, and with 2048
    // rows a batch the check of a 1 GB file spent most of its time there (jetcheck 0.59 -> 0.45
    // s, its check of the compacted copy 0.40 -> 0.27 s; a few MB more at most per pipeline).
    static constexpr std::size_t kBatch = 16384;

    // `batch`: items a batch, where their parts are large (kBatch's parts would hold too much).
    BatchPipeline(unsigned workers, MakePart make_part, Sum sum, Take take, std::size_t batch = kBatch)
        : make_part_(std::move(make_part)),
          sum_(std::move(sum)),
          take_(std::move(take)),
          batch_items_(batch),
          slices_(workers > 1 ? workers - 1 : 0),
          rooms_(slices_ ? slices_ : 1) {}
    ~BatchPipeline() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (KeptThread& t : pool_) t.join();
    }
    BatchPipeline(const BatchPipeline&) = delete;
    BatchPipeline& operator=(const BatchPipeline&) = delete;

    void Add(const Item& item) {
        if (filled_ == filling_.size()) filling_.emplace_back();
        filling_[filled_++] = item;
        if (filled_ == batch_items_) Hand();
    }
    // Every item added is summed and taken.
    void Finish() {
        Hand();
        Collect();
        TakeDone();
    }

private:
    static constexpr std::size_t kSlice = 128;  // items

    // The batch filled goes to the workers; the one before goes back meanwhile.
    void Hand() {
        Collect();
        std::swap(filling_, working_);
        working_.resize(filled_);
        filled_ = 0;
        if (!working_.empty()) Start();
        TakeDone();
    }

    void Start() {
        const bool here = slices_ == 0 || working_.size() < 2 * kSlice;
        parts_.clear();
        for (unsigned i = 0; i < (here ? 1 : slices_); ++i) parts_.push_back(make_part_());
        failures_.assign(parts_.size(), nullptr);
        if (here) return SumSlice(0);
        if (pool_.empty()) {
            pool_.reserve(slices_);
            for (unsigned i = 0; i < slices_; ++i) pool_.emplace_back([this, i] { Work(i); });
        }
        {
            std::lock_guard lock(mutex_);
            pending_ = slices_;
            ++batch_;
        }
        wake_.notify_all();
    }

    void SumSlice(std::size_t i) {
        const std::size_t n = working_.size(), slices = parts_.size();
        const std::size_t from = n * i / slices, to = n * (i + 1) / slices;
        try {
            const std::span<const Item> items = std::span<const Item>(working_).subspan(from, to - from);
            if constexpr (std::is_same_v<Room, NoRoom>)
                sum_(items, from, parts_[i]);
            else
                sum_(items, from, parts_[i], rooms_[i]);
        } catch (...) {
            failures_[i] = std::current_exception();
        }
    }

    // A worker: slice `i` of each batch handed over.
    void Work(unsigned i) {
        std::uint64_t done = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || batch_ != done; });
                if (stop_) return;
                done = batch_;
            }
            SumSlice(i);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) summed_.notify_one();
        }
    }

    // Waits for the batch at work; it waits in turn for TakeDone.
    void Collect() {
        {
            std::unique_lock lock(mutex_);
            summed_.wait(lock, [&] { return pending_ == 0; });
        }
        std::vector<std::exception_ptr> failures = std::exchange(failures_, {});
        done_parts_ = std::exchange(parts_, {});
        std::swap(done_, working_);
        for (const std::exception_ptr& f : failures)
            if (f) {
                done_parts_.clear();
                done_.clear();
                std::rethrow_exception(f);
            }
    }

    void TakeDone() {
        // Taken out first: a batch is taken once, even when `take_` throws.
        std::vector<Part> parts = std::exchange(done_parts_, {});
        if (!parts.empty()) take_(done_, parts);
        done_.clear();  // what the items hold goes
    }

    MakePart make_part_;
    Sum sum_;
    Take take_;
    std::vector<Item> filling_, working_, done_;
    const std::size_t batch_items_;
    std::size_t filled_ = 0;  // items of `filling_` in use
    // The batch at work, per slice: its part and what it threw; the parts of the batch before.
    std::vector<Part> parts_, done_parts_;
    std::vector<std::exception_ptr> failures_;
    const unsigned slices_;    // workers; 0: all is summed on the calling thread
    std::vector<Room> rooms_;  // per slice: worker i's, or the calling thread's when it sums
    std::vector<KeptThread> pool_;
    Mutex mutex_;
    CondVar wake_, summed_;
    std::uint64_t batch_ = 0;  // batches handed to the workers
    unsigned pending_ = 0;     // workers still at the last of them
    bool stop_ = false;
};

}  // namespace jet
