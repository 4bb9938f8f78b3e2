// Str: an immutable UTF-8 text in 8 bytes, used for every text field of the job.
//
// A default Str is *absent* (the optional field is not set); Str("") is present and empty. Texts of
// up to 7 bytes (most point ids, codes and flags) are stored inside the 8 bytes; longer ones in one
// shared, reference-counted allocation, so repeated texts that a reader interns cost one pointer
// each. The count is atomic: job values are handed to worker threads as snapshots.
//
// view() points into the Str itself for short texts: keep the Str alive (and in place) while using
// the view, as with std::string.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>

namespace varnel {

static_assert(std::endian::native == std::endian::little, "Str keeps its tag in the lowest byte");

class Str {
 public:
  Str() noexcept = default;
  explicit Str(std::string_view s) { assign(s); }
  explicit Str(const char* s) : Str(std::string_view(s)) {}
  explicit Str(const std::string& s) : Str(std::string_view(s)) {}
  Str(const Str& o) noexcept : bits_(o.bits_) { retain(); }
  Str(Str&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
  Str& operator=(const Str& o) noexcept {
    if (bits_ != o.bits_) {
      o.retain();
      release();
      bits_ = o.bits_;
    }
    return *this;
  }
  Str& operator=(Str&& o) noexcept {
    if (this != &o) {
      release();
      bits_ = o.bits_;
      o.bits_ = 0;
    }
    return *this;
  }
  ~Str() { release(); }

  // True when the field is present (possibly empty).
  bool has() const noexcept { return bits_ != 0; }
  explicit operator bool() const noexcept { return has(); }
  // The text; "" when absent.
  std::string_view view() const noexcept {
    if (isInline()) return std::string_view(reinterpret_cast<const char*>(&bits_) + 1, (bits_ >> 1) & 7);
    if (!bits_) return std::string_view();
    const Rep* r = rep();
    return std::string_view(r->data, r->len);
  }
  std::string str() const { return std::string(view()); }
  bool empty() const noexcept { return view().empty(); }
  std::size_t size() const noexcept { return view().size(); }
  // Same storage: the cheap identity test used by caches.
  bool sameRep(const Str& o) const noexcept { return bits_ == o.bits_; }

  // Compares texts; absent compares equal to absent only.
  friend bool operator==(const Str& a, const Str& b) noexcept {
    if (a.bits_ == b.bits_) return true;
    if (!a.bits_ || !b.bits_) return false;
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
  bool isInline() const noexcept { return bits_ & 1; }
  Rep* rep() const noexcept { return reinterpret_cast<Rep*>(static_cast<std::uintptr_t>(bits_)); }
  void assign(std::string_view s) {
    if (s.size() <= 7) {
      std::uint64_t b = 1 | (static_cast<std::uint64_t>(s.size()) << 1);
      std::memcpy(reinterpret_cast<char*>(&b) + 1, s.data(), s.size());
      bits_ = b;
      return;
    }
    void* mem = ::operator new(sizeof(Rep) + s.size());
    Rep* r = new (mem) Rep{{1}, static_cast<std::uint32_t>(s.size()), {0}};
    std::memcpy(r->data, s.data(), s.size());
    r->data[s.size()] = 0;
    bits_ = reinterpret_cast<std::uintptr_t>(r);
  }
  void retain() const noexcept {
    if (bits_ && !isInline()) rep()->rc.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (bits_ && !isInline()) {
      Rep* r = rep();
      if (r->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        r->~Rep();
        ::operator delete(r);
      }
    }
    bits_ = 0;
  }
  std::uint64_t bits_ = 0;
};

}  // namespace varnel

template <>
struct std::hash<varnel::Str> {
  std::size_t operator()(const varnel::Str& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};
