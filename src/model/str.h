// Str: an immutable, reference-counted UTF-8 text of 8 bytes, used for every text field of the job.
//
// A default Str is *absent* (the optional field is not set); Str("") is present and empty. Copies share
// one allocation, so repeated texts (layers, codes, symbols) that a reader interns cost one pointer each.
// The count is atomic: job values are handed to worker threads as snapshots.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>

namespace varnel {

class Str {
 public:
  Str() noexcept = default;
  explicit Str(std::string_view s) : rep_(make(s)) {}
  explicit Str(const char* s) : Str(std::string_view(s)) {}
  explicit Str(const std::string& s) : Str(std::string_view(s)) {}
  Str(const Str& o) noexcept : rep_(o.rep_) { retain(); }
  Str(Str&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  Str& operator=(const Str& o) noexcept {
    if (rep_ != o.rep_) {
      o.retain();
      release();
      rep_ = o.rep_;
    }
    return *this;
  }
  Str& operator=(Str&& o) noexcept {
    if (this != &o) {
      release();
      rep_ = o.rep_;
      o.rep_ = nullptr;
    }
    return *this;
  }
  ~Str() { release(); }

  // True when the field is present (possibly empty).
  bool has() const noexcept { return rep_ != nullptr; }
  explicit operator bool() const noexcept { return has(); }
  // The text; "" when absent.
  std::string_view view() const noexcept { return rep_ ? std::string_view(rep_->data, rep_->len) : std::string_view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const noexcept { return !rep_ || rep_->len == 0; }
  std::size_t size() const noexcept { return rep_ ? rep_->len : 0; }
  // Same allocation: the cheap identity test used by caches.
  bool sameRep(const Str& o) const noexcept { return rep_ == o.rep_; }

  // Compares texts; absent compares equal to absent only.
  friend bool operator==(const Str& a, const Str& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    if (!a.rep_ || !b.rep_) return false;
    return a.view() == b.view();
  }
  // Compares the text ("" for absent) with a plain string.
  friend bool operator==(const Str& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  struct Rep {
    std::atomic<std::uint32_t> rc;
    std::uint32_t len;
    char data[1];
  };
  static Rep* make(std::string_view s) {
    void* mem = ::operator new(sizeof(Rep) + s.size());
    Rep* r = new (mem) Rep{{1}, static_cast<std::uint32_t>(s.size()), {0}};
    if (!s.empty()) std::memcpy(r->data, s.data(), s.size());
    r->data[s.size()] = 0;
    return r;
  }
  void retain() const noexcept {
    if (rep_) rep_->rc.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (rep_ && rep_->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      rep_->~Rep();
      ::operator delete(rep_);
    }
    rep_ = nullptr;
  }
  Rep* rep_ = nullptr;
};

}  // namespace varnel

template <>
struct std::hash<varnel::Str> {
  std::size_t operator()(const varnel::Str& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};
