#pragma once
// TextCell: a short text (a file name, an error text) that one thread stores
// and any thread reads, without a lock. A sequence number tells a reader that
// a store ran while it copied; it then copies again. The storing thread never
// waits for a reader, which is why the analysis thread can keep its cells up
// to date while a scrape reads them. Every byte sits in an atomic word, so
// the copy is no data race and thread sanitizer stays quiet.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TextCell {
public:
    // Longer texts are cut to this many bytes.
    static constexpr std::size_t capacity = 512;

    // One thread at a time stores (the cell's owner); never waits.
    void store(std::string_view text) noexcept;
    // Any thread; copies again while a store is under way.
    std::string load() const;
    // How many stores there were; 0 means the cell was never set.
    uint32_t stores() const noexcept { return sequence_.load(std::memory_order_acquire) / 2; }

private:
    static constexpr std::size_t word_count = capacity / sizeof(uint64_t);
    std::atomic<uint32_t> sequence_{0}; // odd while a store is under way
    std::atomic<uint32_t> length_{0};
    std::atomic<uint64_t> words_[word_count] = {};
};
