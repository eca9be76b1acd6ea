#include "measure/monitor/text_cell.h"

#include <algorithm>
#include <cstring>
#include <thread>

// The ordering: the odd sequence number goes out first; every word and the
// length are release stores, so a reader that sees a word of this store also
// sees the odd number when it looks again. The reader loads the words with
// acquire, so its second look at the sequence number cannot move before them.
void TextCell::store(std::string_view text) noexcept {
    const std::size_t length = std::min(text.size(), capacity);
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    length_.store(static_cast<uint32_t>(length), std::memory_order_release);
    const std::size_t words = (length + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    for (std::size_t i = 0; i < words; ++i) {
        uint64_t word = 0;
        const std::size_t at = i * sizeof word;
        std::memcpy(&word, text.data() + at, std::min(sizeof word, length - at));
        words_[i].store(word, std::memory_order_release);
    }
    sequence_.store(sequence + 2, std::memory_order_release);
}

std::string TextCell::load() const {
    char copy[capacity];
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1u) {
            std::this_thread::yield();
            continue;
        }
        const std::size_t length = std::min<std::size_t>(length_.load(std::memory_order_acquire), capacity);
        const std::size_t words = (length + sizeof(uint64_t) - 1) / sizeof(uint64_t);
        for (std::size_t i = 0; i < words; ++i) {
            const uint64_t word = words_[i].load(std::memory_order_acquire);
            const std::size_t at = i * sizeof word;
            std::memcpy(copy + at, &word, std::min(sizeof word, length - at));
        }
        if (sequence_.load(std::memory_order_relaxed) == before) return std::string(copy, length);
    }
}
