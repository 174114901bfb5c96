// A set of pointers for the host's handle checks, which run on every call a
// module makes: open addressing in a power-of-two table, found in one or two
// probes without the division and the node walk of a node-based hash set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

template <class T>
class PointerSet {
public:
    std::size_t count(T p) const {
        if (p == nullptr || size_ == 0) return 0;
        for (std::size_t i = slot(p);; i = (i + 1) & mask_) {
            if (table_[i] == p) return 1;
            if (table_[i] == nullptr) return 0;
        }
    }

    void insert(T p) {
        if (p == nullptr) return;
        if (2 * (size_ + 1) > table_.size()) grow();
        std::size_t i = slot(p);
        for (; table_[i] != nullptr; i = (i + 1) & mask_)
            if (table_[i] == p) return;
        table_[i] = p;
        ++size_;
    }

    void erase(T p) {
        if (p == nullptr || size_ == 0) return;
        std::size_t i = slot(p);
        for (; table_[i] != p; i = (i + 1) & mask_)
            if (table_[i] == nullptr) return;
        // Backward-shift deletion: move up every later entry of the run that may
        // sit in the freed slot, so lookups never need tombstones.
        for (std::size_t j = (i + 1) & mask_; table_[j] != nullptr; j = (j + 1) & mask_) {
            const std::size_t home = slot(table_[j]);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                table_[i] = table_[j];
                i = j;
            }
        }
        table_[i] = nullptr;
        --size_;
    }

    std::size_t size() const { return size_; }

private:
    std::size_t slot(T p) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        return static_cast<std::size_t>((bits >> 3) * 0x9E3779B97F4A7C15ull >> shift_);
    }

    void grow() {
        std::vector<T> old = std::move(table_);
        std::size_t capacity = old.empty() ? 64 : 2 * old.size();
        table_.assign(capacity, nullptr);
        mask_ = capacity - 1;
        shift_ = 64;
        while (capacity > 1) {
            capacity >>= 1;
            --shift_;
        }
        size_ = 0;
        for (T p : old)
            if (p != nullptr) insert(p);
    }

    std::vector<T> table_;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace host
