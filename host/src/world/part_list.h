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
        using List = std::conditional_t<Const, const PartList, PartList>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iterator() = default;
        explicit Iterator(List* list) : list_(list) { enter(); }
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
            auto* block = list_->block(block_);
            if (block == nullptr || block->empty()) {
                p_ = block_end_ = nullptr;
            } else {
                p_ = block->data();
                block_end_ = p_ + block->size();
            }
        }
        List* list_ = nullptr;
        std::size_t block_ = 0;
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
    PartList(PartList&& other) noexcept { *this = std::move(other); }
    PartList& operator=(PartList&& other) noexcept {
        if (this != &other) {
            first_ = std::move(other.first_);
            more_ = std::move(other.more_);
            size_ = std::exchange(other.size_, 0);
            other.first_.clear();
            other.more_.clear();
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](std::size_t i) {
        const auto [b, k] = locate(i);
        return (*block(b))[k];
    }
    const T& operator[](std::size_t i) const {
        const auto [b, k] = locate(i);
        return (*block(b))[k];
    }
    T& at(std::size_t i) { return (*this)[checked(i)]; }
    const T& at(std::size_t i) const { return (*this)[checked(i)]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        const std::size_t b = locate(size_).first;
        std::vector<T>* into = block(b);
        if (into == nullptr) into = &more_.emplace_back();
        if (into->capacity() == 0) into->reserve(first_block << b);
        T& added = into->emplace_back(std::forward<Args>(args)...);
        ++size_;
        return added;
    }
    void push_back(const T& x) { emplace_back(x); }
    void push_back(T&& x) { emplace_back(std::move(x)); }

    // The position of the element at address p, -1 when p is not the address of one.
    int index_of(const void* p) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        std::size_t start = 0;
        for (std::size_t b = 0; b <= more_.size(); ++b) {
            const std::vector<T>& elements = *block(b);
            const auto low = reinterpret_cast<std::uintptr_t>(elements.data());
            if (a >= low && a - low < elements.size() * sizeof(T) && (a - low) % sizeof(T) == 0)
                return static_cast<int>(start + (a - low) / sizeof(T));
            start += elements.size();
        }
        return -1;
    }
    bool contains(const void* p) const {
        // Most handles are of the first block: answered without the loop.
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const auto low = reinterpret_cast<std::uintptr_t>(first_.data());
        if (a >= low && a - low < first_.size() * sizeof(T)) return (a - low) % sizeof(T) == 0;
        return p != nullptr && index_of(p) >= 0;
    }

    iterator begin() { return iterator(this); }
    iterator end() { return {}; }
    const_iterator begin() const { return const_iterator(this); }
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

    // Block b, nullptr past the last one. The first block is held here, not behind a pointer:
    // most vessels have four parts of a kind or fewer.
    std::vector<T>* block(std::size_t b) { return b == 0 ? &first_ : b <= more_.size() ? &more_[b - 1] : nullptr; }
    const std::vector<T>* block(std::size_t b) const {
        return b == 0 ? &first_ : b <= more_.size() ? &more_[b - 1] : nullptr;
    }

    std::vector<T> first_;
    std::vector<std::vector<T>> more_;
    std::size_t size_ = 0;
};

}  // namespace host
