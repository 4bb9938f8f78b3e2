/*
 * Reads a Project from JSON by driving a stack of sinks with parser events, without building a
 * DOM. Handler passes each event to the Sink on top of Reader's stack. A record sink matches keys
 * against its Schema fields and hands each value to a typed Slot, which either stores a scalar or
 * pushes a sink for a nested container. Unknown members are copied as raw JSON into the record's
 * `extra`. readCurrentProjectFile is a fast path that returns false so the caller can take the
 * general path, while readProjectValue replays a DOM value and turns refusals into
 * ProjectFileError. Error paths are built from each sink's segment along the stack.
 */
#include "model/project_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/json_text.h"
#include "model/project_file.h"
#include "model/schema.h"
#include "model/json_parse.h"

namespace varnel::detail {

namespace rj = rapidjson;
using schema::Schema;

namespace {

template <class T>
concept Record = requires { Schema<T>::fields; };

// One scalar parse event.
struct Ev {
  enum Kind { Null, Bool, Int, Double, String } kind = Null;
  bool b = false;
  std::int64_t i = 0;
  double d = 0;
  std::string_view s;
  bool isNumber() const { return kind == Int || kind == Double; }
  // Int events become doubles here, so integers beyond 2^53 lose their exact value.
  double number() const { return kind == Int ? static_cast<double>(i) : d; }
};

class Reader;

// A container being filled. Scalars inside it are handled by the sink itself; nested containers push
// a new sink onto the reader's stack.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void key(Reader&, std::string_view) {}
  virtual void scalar(Reader&, const Ev&) = 0;
  virtual void open(Reader&, bool isArray) = 0;
  virtual void close(Reader&) = 0;
  // Called on the container whose child container has just closed.
  virtual void childClosed(Reader&) {}
  // Appends the path segment of the value being read inside this container.
  virtual void childPath(std::string& out) const = 0;
};

// Refusals carry the path of the value; they are only built when something is wrong.
struct Refusal {
  std::string message;
};

struct Fallback {};  // the fast path met something the general path must judge

// `stack` only points at sinks. Nested ones live in `owned`, while the root, wrapper and reused
// list-element sinks are members of other objects.
class Reader {
 public:
  bool numbersFromText = false;  // an older file: number-like texts stand for their numbers
  std::vector<std::unique_ptr<Sink>> owned;  // sinks pushed for nested containers
  std::vector<Sink*> stack;
  std::unordered_map<std::string_view, Str> interned;
  Sink* top() { return stack.back(); }
  void push(Sink* s) { stack.push_back(s); }
  void pop() { stack.pop_back(); }

  // Texts of seven bytes or fewer are not pooled. Longer equal texts map to the same stored Str,
  // and the map's key views that Str's text rather than the parser's short-lived buffer.
  Str intern(std::string_view s) {
    if (s.size() <= 7) return Str(s);  // stored inline: nothing to share
    auto it = interned.find(s);
    if (it != interned.end()) return it->second;
    Str v(s);
    interned.emplace(v.view(), v);
    return v;
  }
  // Each sink from bottom to top adds the segment of the child it is reading, for example
  // "points[3].x".
  std::string path() const {
    std::string p;
    for (const Sink* s : stack) s->childPath(p);
    return p;
  }
  [[noreturn]] void typeError(const char* what) {
    throw Refusal{"Not a valid project file: " + path() + " must be " + what + "."};
  }
  // A required field absent from the record on top of the stack.
  [[noreturn]] void missing(std::string_view key) {
    std::string where;
    for (std::size_t i = 0; i + 1 < stack.size(); ++i) stack[i]->childPath(where);
    throw Refusal{"Not a valid project file: " + (where.empty() ? std::string("the project") : where) +
                  " has no \"" + std::string(key) + "\"."};
  }
  [[noreturn]] void duplicate(std::string_view key) {
    std::string where;
    for (std::size_t i = 0; i + 1 < stack.size(); ++i) stack[i]->childPath(where);
    throw Refusal{"Not a valid project file: duplicate key \"" + std::string(key) + "\" in " +
                  (where.empty() ? std::string("the project") : where) + "."};
  }
  // Each nested container adds one sink that lives until the Reader is destroyed.
  template <class S, class... A>
  S* make(A&&... a) {
    owned.push_back(std::make_unique<S>(std::forward<A>(a)...));
    return static_cast<S*>(owned.back().get());
  }
  // Sinks are created per nested container; they are freed with the reader, except for the reusable
  // element sinks of long lists.
};

// ---- raw JSON capture ------------------------------------------------------------------------

using RawWriter = rj::Writer<rj::StringBuffer>;

void writeScalar(RawWriter& w, const Ev& e) {
  switch (e.kind) {
    case Ev::Null: w.Null(); break;
    case Ev::Bool: w.Bool(e.b); break;
    case Ev::Int: w.Int64(e.i); break;
    case Ev::Double: w.Double(e.d); break;
    case Ev::String: w.String(e.s.data(), static_cast<rj::SizeType>(e.s.size())); break;
  }
}

// Copies one whole value (object or array) into a writer, refusing duplicate keys inside it.
class RawSink final : public Sink {
 public:
  RawSink(RawWriter& w, RawJson* dest, rj::StringBuffer* own) : w_(w), dest_(dest), own_(own) {}
  void begin(bool isArray) {
    frames_.push_back({isArray, {}, 0});
    isArray ? w_.StartArray() : w_.StartObject();
  }
  void key(Reader& r, std::string_view k) override {
    auto& f = frames_.back();
    for (const auto& seen : f.keys)
      if (seen == k) r.duplicate(k);
    f.keys.emplace_back(k);
    w_.Key(k.data(), static_cast<rj::SizeType>(k.size()));
  }
  void scalar(Reader&, const Ev& e) override {
    bump();
    writeScalar(w_, e);
  }
  void open(Reader&, bool isArray) override {
    bump();
    begin(isArray);
  }
  // Only when the outermost frame closes does the sink store its text (when it has a destination)
  // and pop itself. Without a destination, the text stays in the record's shared extras writer.
  void close(Reader& r) override {
    frames_.back().array ? w_.EndArray() : w_.EndObject();
    frames_.pop_back();
    if (!frames_.empty()) return;
    if (dest_) dest_->text = Str(std::string_view(own_->GetString(), own_->GetSize()));
    r.pop();
  }
  // Arrays add a bracketed count and objects add the last key seen.
  void childPath(std::string& out) const override {
    for (const auto& f : frames_) {
      if (f.array) out += "[" + std::to_string(f.index) + "]";
      else if (!f.keys.empty()) out += (out.empty() ? "" : ".") + f.keys.back();
    }
  }
 private:
  void bump() {
    if (frames_.back().array) ++frames_.back().index;
  }
  struct Frame {
    bool array;
    std::vector<std::string> keys;
    std::size_t index;
  };
  RawWriter& w_;
  RawJson* dest_;
  rj::StringBuffer* own_;
  std::vector<Frame> frames_;
};

// A RawJson field: owns its buffer.
class RawValueSink final : public Sink {
 public:
  explicit RawValueSink(RawJson& dest) : w_(buf_), raw_(w_, &dest, &buf_) {}
  RawSink& raw() { return raw_; }
  void scalar(Reader&, const Ev&) override {}
  void open(Reader&, bool) override {}
  void close(Reader&) override {}
  void childPath(std::string&) const override {}
 private:
  rj::StringBuffer buf_;
  RawWriter w_;
  RawSink raw_;
};

// ---- typed slots ------------------------------------------------------------------------------

template <class M>
struct Slot;

// With kIntern the text is pooled. With kNumText a number is accepted and stored as its text form.
template <>
struct Slot<Str> {
  static void scalar(Reader& r, Str& m, const Ev& e, unsigned fl) {
    if (e.kind == Ev::String) m = (fl & schema::kIntern) ? r.intern(e.s) : Str(e.s);
    else if ((fl & schema::kNumText) && e.isNumber()) m = Str(numberAsText(e.number()));
    else r.typeError("a text");
  }
  static void open(Reader& r, Str&, bool, unsigned) { r.typeError("a text"); }
};
// A text that reads wholly as a finite decimal number (surrounding blanks allowed), as older
// programs wrote some coordinates. Blank: `blank` is set and none is returned.
std::optional<double> numberInText(std::string_view s, bool& blank) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  blank = s.empty();
  if (blank) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

template <>
struct Slot<double> {
  static void scalar(Reader& r, double& m, const Ev& e, unsigned) {
    if (e.isNumber()) {
      m = e.number();
    } else if (e.kind == Ev::Null) {
      // A null becomes NaN, so a value written as null reads back as NaN.
      m = std::nan("");  // what a writer that cannot say NaN leaves
    } else if (e.kind == Ev::String && r.numbersFromText) {
      bool blank = false;
      const auto v = numberInText(e.s, blank);
      if (!v) r.typeError("a number");
      m = *v;
    } else {
      r.typeError("a number");
    }
  }
  static void open(Reader& r, double&, bool, unsigned) { r.typeError("a number"); }
};
template <>
struct Slot<OptNum> {
  static void scalar(Reader& r, OptNum& m, const Ev& e, unsigned) {
    if (e.isNumber()) m = e.number();
    else if (e.kind == Ev::Null) m.reset();
    else if (e.kind == Ev::String && r.numbersFromText) {
      bool blank = false;
      const auto v = numberInText(e.s, blank);
      if (v) m = *v;
      else if (blank) m.reset();
      else r.typeError("a number");
    } else r.typeError("a number");
  }
  static void open(Reader& r, OptNum&, bool, unsigned) { r.typeError("a number"); }
};
template <>
struct Slot<int> {
  // Example: 3.0 gives 3, while 2.5 or anything whose magnitude exceeds 2147483647 is refused,
  // including -2147483648.
  static void scalar(Reader& r, int& m, const Ev& e, unsigned) {
    if (!e.isNumber()) r.typeError("a whole number");
    const double d = e.number();
    if (d != std::floor(d) || std::fabs(d) > 2147483647.0) r.typeError("a whole number");
    m = static_cast<int>(d);
  }
  static void open(Reader& r, int&, bool, unsigned) { r.typeError("a whole number"); }
};
template <>
struct Slot<bool> {
  static void scalar(Reader& r, bool& m, const Ev& e, unsigned) {
    if (e.kind != Ev::Bool) r.typeError("true or false");
    m = e.b;
  }
  static void open(Reader& r, bool&, bool, unsigned) { r.typeError("true or false"); }
};
template <>
struct Slot<std::optional<bool>> {
  static void scalar(Reader& r, std::optional<bool>& m, const Ev& e, unsigned) {
    if (e.kind != Ev::Bool) r.typeError("true or false");
    m = e.b;
  }
  static void open(Reader& r, std::optional<bool>&, bool, unsigned) { r.typeError("true or false"); }
};
template <>
struct Slot<RawJson> {
  // A scalar is stored as compact JSON text.
  static void scalar(Reader&, RawJson& m, const Ev& e, unsigned) {
    rj::StringBuffer b;
    RawWriter w(b);
    writeScalar(w, e);
    m.text = Str(std::string_view(b.GetString(), b.GetSize()));
  }
  // The container's start event has already reached the parent, so begin() opens the first frame
  // by hand. The raw sink is pushed, not its owner.
  static void open(Reader& r, RawJson& m, bool isArray, unsigned) {
    auto* s = r.make<RawValueSink>(m);
    r.push(&s->raw());
    s->raw().begin(isArray);
  }
};

template <class T>
class RecordSink;
template <class T>
class ListSink;
template <class T>
class PListSink;

// Each nested object gets a fresh RecordSink from the reader.
template <Record T>
struct Slot<T> {
  static void scalar(Reader& r, T&, const Ev&, unsigned) { r.typeError("an object"); }
  static void open(Reader& r, T& m, bool isArray, unsigned) {
    if (isArray) r.typeError("an object");
    auto* s = r.make<RecordSink<T>>();
    s->reset(&m);
    r.push(s);
  }
};
// The optional is filled before reading, so any accepted value leaves it present.
template <class T>
struct Slot<std::optional<T>> {
  static void scalar(Reader& r, std::optional<T>& m, const Ev& e, unsigned fl) {
    m.emplace();
    Slot<T>::scalar(r, *m, e, fl);
  }
  static void open(Reader& r, std::optional<T>& m, bool isArray, unsigned fl) {
    m.emplace();
    Slot<T>::open(r, *m, isArray, fl);
  }
};
template <class T>
struct Slot<std::vector<T>> {
  static void scalar(Reader& r, std::vector<T>&, const Ev&, unsigned) { r.typeError("a list"); }
  static void open(Reader& r, std::vector<T>& m, bool isArray, unsigned fl) {
    if (!isArray) r.typeError("a list");
    // The vector is emptied first, so a list replaces what the target held. The PVec version below
    // replaces the target on close instead.
    m.clear();
    r.push(r.make<ListSink<T>>(m, fl));
  }
};
template <class T>
struct Slot<PVec<T>> {
  static void scalar(Reader& r, PVec<T>&, const Ev&, unsigned) { r.typeError("a list"); }
  static void open(Reader& r, PVec<T>& m, bool isArray, unsigned fl) {
    if (!isArray) r.typeError("a list");
    r.push(r.make<PListSink<T>>(m, fl));
  }
};

// Bit i is set when field i is flagged kMust. Example: fields 0 and 2 required gives 0b101.
template <class T, std::size_t... Is>
constexpr std::uint64_t mustMask(std::index_sequence<Is...>) {
  return ((std::get<Is>(Schema<T>::fields).flags & schema::kMust ? std::uint64_t(1) << Is : 0) | ... | 0);
}

template <class T, std::size_t... Is>
constexpr auto fieldNames(std::index_sequence<Is...>) {
  return std::array<std::string_view, sizeof...(Is)>{std::string_view(std::get<Is>(Schema<T>::fields).name)...};
}

template <class T>
class RecordSink final : public Sink {
  static constexpr std::size_t N = std::tuple_size_v<std::decay_t<decltype(Schema<T>::fields)>>;
  // Field-seen and required sets are 64-bit masks, one bit per field.
  static_assert(N <= 64);
  static constexpr auto names = fieldNames<T>(std::make_index_sequence<N>{});
  static constexpr std::uint64_t must = mustMask<T>(std::make_index_sequence<N>{});

 public:
  // Makes the sink reusable for another target, as the list-element sink does for each element.
  void reset(T* target) {
    t_ = target;
    seen_ = 0;
    cursor_ = 0;
    field_ = N;
    unknownKey_.clear();
    unknownKeys_.clear();
    extraBuf_.reset();
    extraW_.reset();
  }
  T* target() const { return t_; }

  // The search starts at the field after the last match and wraps around. Example: with N = 5 and
  // cursor_ = 3, it checks 3, 4, 0, 1, 2. A repeated known key is refused through `seen_`.
  void key(Reader& r, std::string_view k) override {
    // Files list the fields in the writer's order, so the next field is almost always the match.
    for (std::size_t n = 0; n < N; ++n) {
      const std::size_t j = cursor_ + n < N ? cursor_ + n : cursor_ + n - N;
      if (names[j] == k) {
        if (seen_ & (std::uint64_t(1) << j)) r.duplicate(k);
        seen_ |= std::uint64_t(1) << j;
        field_ = j;
        cursor_ = j + 1 < N ? j + 1 : 0;
        return;
      }
    }
    // An unknown key is checked against earlier unknown keys, then written into an extras object
    // that is started lazily on first use.
    for (const auto& u : unknownKeys_)
      if (u == k) r.duplicate(k);
    unknownKeys_.emplace_back(k);
    field_ = N;
    unknownKey_ = std::string(k);
    if (!extraW_) {
      extraBuf_ = std::make_unique<rj::StringBuffer>();
      extraW_ = std::make_unique<RawWriter>(*extraBuf_);
      extraW_->StartObject();
    }
    extraW_->Key(k.data(), static_cast<rj::SizeType>(k.size()));
  }
  void scalar(Reader& r, const Ev& e) override {
    if (field_ < N) dispatchScalar(r, e, std::make_index_sequence<N>{});
    else writeScalar(*extraW_, e);
  }
  void open(Reader& r, bool isArray) override {
    if (field_ < N) {
      dispatchOpen(r, isArray, std::make_index_sequence<N>{});
    } else {
      // A nested container under an unknown key is copied into the same extras writer, so it
      // becomes that key's value in the extras object.
      auto* raw = r.make<RawSink>(*extraW_, nullptr, nullptr);
      r.push(raw);
      raw->begin(isArray);
    }
  }
  // Comparing masks skips the loop when every required field was seen. Otherwise the first missing
  // one in schema order is reported.
  void close(Reader& r) override {
    if ((seen_ & must) != must)
      for (std::size_t j = 0; j < N; ++j)
        if ((must >> j & 1) && !(seen_ >> j & 1)) r.missing(names[j]);
    if (extraW_) {
      extraW_->EndObject();
      t_->extra.text = Str(std::string_view(extraBuf_->GetString(), extraBuf_->GetSize()));
    }
    r.pop();
  }
  // Before any key arrives, or under an unknown key, the segment is `unknownKey_`.
  void childPath(std::string& out) const override {
    if (!out.empty()) out += '.';
    out += field_ < N ? std::string(names[field_]) : unknownKey_;
  }

 private:
  // `||` stops at the index equal to `field_`. Because each index is a compile-time constant,
  // every field goes to the Slot of its own member type.
  template <std::size_t... Is>
  void dispatchScalar(Reader& r, const Ev& e, std::index_sequence<Is...>) {
    (void)((Is == field_ ? (scalarField<Is>(r, e), true) : false) || ...);
  }
  template <std::size_t... Is>
  void dispatchOpen(Reader& r, bool isArray, std::index_sequence<Is...>) {
    (void)((Is == field_ ? (openField<Is>(r, isArray), true) : false) || ...);
  }
  template <std::size_t I>
  void scalarField(Reader& r, const Ev& e) {
    const auto& fd = std::get<I>(Schema<T>::fields);
    using M = std::decay_t<decltype(t_->*(fd.ptr))>;
    Slot<M>::scalar(r, t_->*(fd.ptr), e, fd.flags);
  }
  template <std::size_t I>
  void openField(Reader& r, bool isArray) {
    const auto& fd = std::get<I>(Schema<T>::fields);
    using M = std::decay_t<decltype(t_->*(fd.ptr))>;
    Slot<M>::open(r, t_->*(fd.ptr), isArray, fd.flags);
  }

  T* t_ = nullptr;
  std::uint64_t seen_ = 0;
  std::size_t cursor_ = 0;
  std::size_t field_ = N;
  std::string unknownKey_;
  std::vector<std::string> unknownKeys_;
  std::unique_ptr<rj::StringBuffer> extraBuf_;
  std::unique_ptr<RawWriter> extraW_;
};

template <class T>
class ListSink final : public Sink {
 public:
  // Each element is appended before it is read, so size()-1 is its index in error paths.
  ListSink(std::vector<T>& v, unsigned fl) : v_(v), fl_(fl) {}
  void scalar(Reader& r, const Ev& e) override {
    v_.emplace_back();
    Slot<T>::scalar(r, v_.back(), e, fl_);
  }
  void open(Reader& r, bool isArray) override {
    v_.emplace_back();
    Slot<T>::open(r, v_.back(), isArray, fl_);
  }
  void close(Reader& r) override { r.pop(); }
  void childPath(std::string& out) const override { out += "[" + std::to_string(v_.empty() ? 0 : v_.size() - 1) + "]"; }
 private:
  std::vector<T>& v_;
  unsigned fl_;
};

// Long lists of records: one element sink is reused for every element, so a million points cost no
// sink allocations.
template <class T>
class PListSink final : public Sink {
 public:
  PListSink(PVec<T>& v, unsigned fl) : v_(v), fl_(fl) {}
  void scalar(Reader& r, const Ev& e) override {
    T item{};
    ++count_;
    Slot<T>::scalar(r, item, e, fl_);
    b_.push_back(std::move(item));
  }
  void open(Reader& r, bool isArray) override {
    ++count_;
    if constexpr (Record<T>) {
      if (isArray) r.typeError("an object");
      item_ = T{};
      elem_.reset(&item_);
      pendingRecord_ = true;
      r.push(&elem_);
    } else {
      r.typeError("a value");
    }
  }
  // The builder's result replaces whatever the target held.
  void close(Reader& r) override {
    v_ = b_.finish();
    r.pop();
  }
  // Called on this sink after `elem_` has popped itself at the end of an element.
  void childClosed(Reader&) override {
    if (pendingRecord_) {
      b_.push_back(std::move(item_));
      pendingRecord_ = false;
    }
  }
  void childPath(std::string& out) const override { out += "[" + std::to_string(count_ ? count_ - 1 : 0) + "]"; }
 private:
  PVec<T>& v_;
  unsigned fl_;
  typename PVec<T>::Builder b_;
  RecordSink<T> elem_;
  T item_{};
  bool pendingRecord_ = false;
  std::size_t count_ = 0;
};

// rapidjson handler forwarding events to the sink on top of the stack.
struct Handler {
  Reader& r;

  bool Null() { return ev(Ev{}); }
  bool Bool(bool b) {
    Ev e;
    e.kind = Ev::Bool;
    e.b = b;
    return ev(e);
  }
  bool Int(int i) { return Int64(i); }
  bool Uint(unsigned u) { return Int64(u); }
  bool Int64(std::int64_t i) {
    Ev e;
    e.kind = Ev::Int;
    e.i = i;
    return ev(e);
  }
  // Values above INT64_MAX do not fit an Int event and are passed on as doubles.
  bool Uint64(std::uint64_t u) {
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return Int64(static_cast<std::int64_t>(u));
    return Double(static_cast<double>(u));
  }
  bool Double(double d) {
    Ev e;
    e.kind = Ev::Double;
    e.d = d;
    return ev(e);
  }
  // Numbers come as text and are converted by from_chars (see model/json_parse.h for why).
  bool RawNumber(const char* s, rj::SizeType n, bool) { return sendJsonNumber(*this, std::string_view(s, n)); }
  bool String(const char* s, rj::SizeType n, bool) {
    Ev e;
    e.kind = Ev::String;
    e.s = std::string_view(s, n);
    return ev(e);
  }
  bool StartObject() {
    r.top()->open(r, false);
    return true;
  }
  bool Key(const char* s, rj::SizeType n, bool) {
    r.top()->key(r, std::string_view(s, n));
    return true;
  }
  bool EndObject(rj::SizeType) { return closeTop(); }
  bool StartArray() {
    r.top()->open(r, true);
    return true;
  }
  bool EndArray(rj::SizeType) { return closeTop(); }

  bool ev(const Ev& e) {
    r.top()->scalar(r, e);
    return true;
  }
  // After the top sink handles its close, usually by popping itself, the new top is told its child
  // has ended. The wrapper pops itself last, which empties the stack.
  bool closeTop() {
    r.top()->close(r);
    if (!r.stack.empty()) r.top()->childClosed(r);
    return true;
  }
};

// The root of a parsed project value: its one object is the Project.
class RootSink final : public Sink {
 public:
  explicit RootSink(Project& p) : p_(p) {}
  void scalar(Reader& r, const Ev&) override { r.typeError("an object"); }
  void open(Reader& r, bool isArray) override {
    if (isArray) r.typeError("an object");
    rec_.reset(&p_);
    r.push(&rec_);
  }
  void close(Reader&) override {}
  void childPath(std::string&) const override {}
 private:
  Project& p_;
  RecordSink<Project> rec_;
};

// Our own wrapper {"format": "varnel-project", "app", "savedAt", "project"} with "format" first.
class WrapperSink final : public Sink {
 public:
  explicit WrapperSink(Project& p) : p_(p) {}
  bool projectRead = false;
  void key(Reader&, std::string_view k) override {
    if (keys_ == 0 && k != "format") throw Fallback{};
    ++keys_;
    if (k == "format") current_ = Format;
    else if (k == "app" || k == "savedAt") current_ = Ignored;
    else if (k == "project" && !projectSeen_) current_ = ProjectKey, projectSeen_ = true;
    else throw Fallback{};
  }
  void scalar(Reader&, const Ev& e) override {
    if (!inObject_) throw Fallback{};
    if (current_ == Format && !(e.kind == Ev::String && e.s == PROJECT_FORMAT)) throw Fallback{};
    if (current_ == ProjectKey) throw Fallback{};
  }
  void open(Reader& r, bool isArray) override {
    if (!inObject_) {
      if (isArray) throw Fallback{};
      inObject_ = true;
      return;
    }
    if (current_ != ProjectKey || isArray) throw Fallback{};
    rec_.reset(&p_);
    r.push(&rec_);
    projectRead = true;
  }
  void close(Reader& r) override { r.pop(); }
  void childPath(std::string&) const override {}
 private:
  enum { None, Format, Ignored, ProjectKey } current_ = None;
  Project& p_;
  RecordSink<Project> rec_;
  bool inObject_ = false, projectSeen_ = false;
  int keys_ = 0;
};

// Encoding is checked beforehand by validUtf8, which is faster on mostly-ASCII text.
constexpr unsigned kParseFlags = rj::kParseNumbersAsStringsFlag | rj::kParseIterativeFlag;

// Rejects bytes that cannot start a sequence (including C0, C1 and F5–FF), truncated or bad
// continuation bytes, overlong forms, surrogates and code points above 10FFFF.
bool validUtf8(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const auto* end = p + t.size();
  while (p < end) {
    // Skip ASCII eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    // A lead byte needs n continuation bytes after it, so at least n + 1 bytes must remain.
    if (end - p <= n) return false;
    for (int k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so this overlong form is refused.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += n + 1;
  }
  return true;
}

}  // namespace

// Returns true only for valid UTF-8 that parses as the wrapper, contains a project, and has the
// current schema version. On false, `out` may be partly filled and the caller discards it.
bool readCurrentProjectFile(std::string_view text, Project& out) {
  if (!validUtf8(text)) return false;
  try {
    Reader r;
    WrapperSink top(out);
    r.push(&top);
    Handler h{r};
    rj::MemoryStream ms(text.data(), text.size());
    rj::EncodedInputStream<rj::UTF8<>, rj::MemoryStream> is(ms);
    rj::Reader reader;
    // Set to -1 so that a project without a schema version fails the check below.
    out.schemaVersion = -1;
    if (reader.Parse<kParseFlags>(is, h).IsError()) return false;
    if (!top.projectRead || out.schemaVersion != SCHEMA_VERSION) return false;
    // A project object that names another format is for the general path to refuse.
    if (out.extra.has() && out.extra.text.view().find("\"format\"") != std::string_view::npos) return false;
    return true;
  } catch (const Refusal&) {
    return false;
  } catch (const Fallback&) {
    return false;
  }
}

// Accept replays the DOM as the same events, so the sinks work unchanged. Text numbers are allowed
// only for input that came from an older schema.
void readProjectValue(const rj::Value& v, Project& out, bool fromOlderSchema) {
  Reader r;
  r.numbersFromText = fromOlderSchema;
  RootSink root(out);
  r.push(&root);
  Handler h{r};
  try {
    v.Accept(h);
  } catch (const Refusal& e) {
    throw ProjectFileError(e.message);
  }
}

}  // namespace varnel::detail
