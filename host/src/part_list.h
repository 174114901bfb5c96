// The list a vessel keeps each kind of its parts in. Modules hold parts by
// their addresses, so an element never moves once added: elements live in
// blocks of 4, 8, 16, ... that are reserved whole and never reallocated. An
// empty list holds no memory, and a vessel's few parts of a kind sit together,
// so a frame over many vessels touches few cache lines per vessel.
//
// Whether an address is one of the list's elements is answered from the
// blocks' bounds alone, without reading the address: that is how the host
// checks a handle a module passes before it uses it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace host {

template <class T>
class PartList {
    // Walks block by block; the end is a null position.
    template <bool Const>
    class Iterator {
        using Block = std::conditional_t<Const, const std::vector<T>, std::vector<T>>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iterator() = default;
        Iterator(Block* block, Block* blocks_end) : block_(block), blocks_end_(blocks_end) { enter(); }
        reference operator*() const { return *p_; }
        pointer operator->() const { return p_; }
        Iterator& operator++() {
            if (++p_ == block_end_) {
                ++block_;
                enter();
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& o) const { return p_ == o.p_; }

    private:
        void enter() {
            if (block_ == blocks_end_) {
                p_ = block_end_ = nullptr;
            } else {
                p_ = block_->data();
                block_end_ = p_ + block_->size();
            }
        }
        Block* block_ = nullptr;
        Block* blocks_end_ = nullptr;
        pointer p_ = nullptr;
        pointer block_end_ = nullptr;
    };

public:
    using value_type = T;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    PartList() = default;
    // A copy has blocks of its own, reserved as this list's are.
    PartList(const PartList& other) {
        for (const T& x : other) push_back(x);
    }
    PartList& operator=(const PartList& other) {
        if (this != &other) {
            PartList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    // Moving the blocks' vector moves no element: each block keeps its storage.
    PartList(PartList&& other) noexcept
        : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {
        other.blocks_.clear();
    }
    PartList& operator=(PartList&& other) noexcept {
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) {
        const auto [b, k] = locate(i);
        return blocks_[b][k];
    }
    const T& operator[](std::size_t i) const {
        const auto [b, k] = locate(i);
        return blocks_[b][k];
    }
    T& at(std::size_t i) { return (*this)[checked(i)]; }
    const T& at(std::size_t i) const { return (*this)[checked(i)]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        const std::size_t b = locate(size_).first;
        if (b == blocks_.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(first_block << b);
        }
        T& added = blocks_[b].emplace_back(std::forward<Args>(args)...);
        ++size_;
        return added;
    }
    void push_back(const T& x) { emplace_back(x); }
    void push_back(T&& x) { emplace_back(std::move(x)); }

    // The position of the element at address p, -1 when p is not the address of one.
    int index_of(const void* p) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        std::size_t start = 0;
        for (const auto& block : blocks_) {
            const auto low = reinterpret_cast<std::uintptr_t>(block.data());
            if (a >= low && a - low < block.size() * sizeof(T) && (a - low) % sizeof(T) == 0)
                return static_cast<int>(start + (a - low) / sizeof(T));
            start += block.size();
        }
        return -1;
    }
    bool contains(const void* p) const { return p != nullptr && index_of(p) >= 0; }

    iterator begin() { return {blocks_.data(), blocks_.data() + blocks_.size()}; }
    iterator end() { return {}; }
    const_iterator begin() const { return {blocks_.data(), blocks_.data() + blocks_.size()}; }
    const_iterator end() const { return {}; }

private:
    static constexpr std::size_t first_block = 4;

    // Block b holds the elements first_block * (2^b - 1) up to first_block * (2^(b+1) - 1).
    static std::pair<std::size_t, std::size_t> locate(std::size_t i) {
        const std::size_t b = static_cast<std::size_t>(std::bit_width(i / first_block + 1)) - 1;
        return {b, i - first_block * ((std::size_t{1} << b) - 1)};
    }
    std::size_t checked(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("part index out of range");
        return i;
    }

    std::vector<std::vector<T>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace host
