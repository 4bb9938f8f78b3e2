// PVec<T>: a persistent vector with structural sharing.
//
// Elements live in fixed-size chunks held by shared pointers; a PVec value is one pointer to an
// immutable root (the chunk table). Changing one element copies its chunk and the chunk table,
// never the elements of other chunks, so a hundred undo frames of a million-point job cost a few
// megabytes beyond the job itself. Values are immutable: every "change" returns a new PVec, and two
// PVecs that share a root are the same list (the identity test `same`).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace varnel {

template <class T>
class PVec {
 public:
  static constexpr std::size_t kChunk = 256;
  using Chunk = std::vector<T>;
  using value_type = T;

  PVec() = default;
  PVec(std::initializer_list<T> items) { *this = fromVector(std::vector<T>(items)); }

  static PVec fromVector(std::vector<T> items) {
    Builder b;
    b.reserve(items.size());
    for (auto& x : items) b.push_back(std::move(x));
    return b.finish();
  }

  std::size_t size() const noexcept { return root_ ? root_->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  const T& operator[](std::size_t i) const {
    assert(i < size());
    return (*root_->chunks[i / kChunk])[i % kChunk];
  }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size() - 1]; }

  // Identity: the very same list value.
  bool same(const PVec& o) const noexcept { return root_ == o.root_; }

  PVec set(std::size_t i, T v) const {
    PVec r;
    r.root_ = std::make_shared<Root>(*root_);
    auto c = std::make_shared<Chunk>(*root_->chunks[i / kChunk]);
    (*c)[i % kChunk] = std::move(v);
    r.root_->chunks[i / kChunk] = std::move(c);
    return r;
  }

  PVec push_back(T v) const {
    PVec r;
    r.root_ = root_ ? std::make_shared<Root>(*root_) : std::make_shared<Root>();
    auto& chunks = r.root_->chunks;
    if (chunks.empty() || chunks.back()->size() == kChunk) {
      auto c = std::make_shared<Chunk>();
      c->reserve(kChunk);
      c->push_back(std::move(v));
      chunks.push_back(std::move(c));
    } else {
      auto c = std::make_shared<Chunk>(*chunks.back());
      c->push_back(std::move(v));
      chunks.back() = std::move(c);
    }
    ++r.root_->size;
    return r;
  }

  // Whole-list rebuilds (erase, insert, filter) go through a vector; they are O(n) by nature.
  std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

  // Keeps the elements for which keep(x) is true; returns *this when all are kept.
  template <class F>
  PVec filter(F keep) const {
    std::size_t i = 0, n = size();
    for (; i < n; ++i)
      if (!keep((*this)[i])) break;
    if (i == n) return *this;
    Builder b;
    for (std::size_t j = 0; j < n; ++j)
      if (j == i || (j > i && !keep((*this)[j]))) continue;
      else b.push_back((*this)[j]);
    return b.finish();
  }

  // Applies f to every element (f returns T); chunks in which nothing changed are shared, and the
  // very same list is returned when nothing changed at all. `changed(a, b)` tells a change.
  template <class F, class Changed>
  PVec map(F f, Changed changed) const {
    if (!root_) return *this;
    std::shared_ptr<Root> nr;
    for (std::size_t ci = 0; ci < root_->chunks.size(); ++ci) {
      const Chunk& c = *root_->chunks[ci];
      std::shared_ptr<Chunk> nc;
      for (std::size_t k = 0; k < c.size(); ++k) {
        T v = f(c[k]);
        if (!nc && !changed(c[k], v)) continue;
        if (!nc) nc = std::make_shared<Chunk>(c);
        (*nc)[k] = std::move(v);
      }
      if (nc) {
        if (!nr) nr = std::make_shared<Root>(*root_);
        nr->chunks[ci] = std::move(nc);
      }
    }
    if (!nr) return *this;
    PVec r;
    r.root_ = std::move(nr);
    return r;
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    const_iterator(const PVec* v, std::size_t i) : v_(v), i_(i) {}
    reference operator*() const { return (*v_)[i_]; }
    pointer operator->() const { return &(*v_)[i_]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { auto t = *this; ++i_; return t; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
   private:
    const PVec* v_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  // Visits every element chunk by chunk: the fast path for whole-list scans.
  template <class F>
  void forEach(F f) const {
    if (!root_) return;
    for (const auto& c : root_->chunks)
      for (const T& x : *c) f(x);
  }

  // Counts the chunks this list shares with another (for tests of structural sharing).
  std::size_t sharedChunks(const PVec& o) const {
    if (!root_ || !o.root_) return 0;
    std::size_t n = 0, m = std::min(root_->chunks.size(), o.root_->chunks.size());
    for (std::size_t i = 0; i < m; ++i) n += root_->chunks[i] == o.root_->chunks[i];
    return n;
  }

  // Builds a list in place, then freezes it.
  class Builder {
   public:
    void reserve(std::size_t n) { root_->chunks.reserve((n + kChunk - 1) / kChunk); }
    void push_back(T v) {
      if (!cur_ || cur_->size() == kChunk) {
        cur_ = std::make_shared<Chunk>();
        cur_->reserve(kChunk);
        root_->chunks.push_back(cur_);
      }
      cur_->push_back(std::move(v));
      ++root_->size;
    }
    std::size_t size() const { return root_->size; }
    // An element pushed earlier, still open to change until finish().
    T& operator[](std::size_t i) {
      assert(i < size());
      // Chunks are made here, not const; the list only holds them as const.
      return const_cast<Chunk&>(*root_->chunks[i / kChunk])[i % kChunk];
    }
    PVec finish() {
      PVec r;
      if (root_->size) r.root_ = std::move(root_);
      root_ = std::make_shared<Root>();
      cur_.reset();
      return r;
    }
   private:
    std::shared_ptr<typename PVec::Root> root_ = std::make_shared<typename PVec::Root>();
    std::shared_ptr<Chunk> cur_;
  };

 private:
  struct Root {
    std::vector<std::shared_ptr<const Chunk>> chunks;
    std::size_t size = 0;
  };
  // Builder writes into chunks before freezing; the const is restored by the shared_ptr<const>.
  std::shared_ptr<Root> root_;
};

}  // namespace varnel
