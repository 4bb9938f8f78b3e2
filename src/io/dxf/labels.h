// Which text of a drawing labels which mark, what each label means, and what becomes a note.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/dxf/dxf_types.h"

namespace varnel::dxf {

inline constexpr double MERGE_RADIUS = 1.0;
inline constexpr double OFFSET_TOL = 0.02;
inline constexpr int MAX_OFFSET_SAMPLES = 200;
inline constexpr double HEIGHT_CLASH_TOL = 0.0005;

// Marks in a uniform grid of 1 m cells. Nearest-first queries scan lower northing cells first,
// then lower easting cells, then file order, so equal distances resolve the same way every time.
class MarkIndex {
 public:
  explicit MarkIndex(const std::vector<DxfPoint>& marks);
  // Index of the nearest mark within `radius` of (n, e) (within `box` in both axes when box > 0),
  // restricted to marks of the given space; -1 when none.
  long nearest(double n, double e, double radius, bool paper, double box = 0) const;
  const DxfPoint& mark(long i) const { return marks_[static_cast<std::size_t>(i)]; }
  // What nearest(n, e, radius, paper, box) answers, when the mark `candidate` settles it without a
  // look into the grid: the candidate qualifies, is the only mark in its cell, and lies so much
  // nearer than the cell's edges that every mark of another cell is farther. -1 when it does not
  // settle it (ask nearest). A label read just after its mark is answered this way, in file order.
  long settledBy(long candidate, double n, double e, double radius, bool paper, double box = 0) const;

 private:
  // Open addressing over the occupied cells, 8 bytes a slot: 32 bits of the cell's hash and its run
  // of `order_` (the cell itself is read back from the run's first mark when the bits agree).
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t run = 0;  // run index + 1; 0: empty slot
  };
  // A mark as the queries need it, held in cell order so a cell's marks lie together.
  struct Ref {
    double n = 0, e = 0;
    unsigned index = 0;
    bool paper = false;
  };
  std::uint32_t runOf(long long cn, long long ce) const;  // the cell's run + 1; 0 when it holds no mark
  const std::vector<DxfPoint>& marks_;
  std::vector<Ref> order_;  // marks by cell, then file order
  std::vector<Slot> slots_;
  std::vector<unsigned> runStart_;  // run r is order_[runStart_[r], runStart_[r + 1])
  std::size_t mask_ = 0;
  std::vector<char> alone_;  // per mark: the only mark in its cell
};

// The constant offset (text - mark) of each layer's labels, for layers that have one.
std::map<std::string, DxfPlanPoint> inferLabelOffsets(const std::vector<DxfText>& texts, const MarkIndex& marks,
                                                      double radius = MERGE_RADIUS);

struct LabelMerge {
  std::vector<DxfPoint> points;
  std::vector<DxfAnnotation> annotations;
  long clashes = 0;
  std::string clashExample;  // a mark at {h} with "{printed}" printed beside it
};

// The TEXT labels our own writer sets beside each mark (layers PT-TEXT and PT-CODE), kept compact
// while reading: a large drawing holds millions of them, and nearly all fold back into their marks
// without ever being needed as a text record. A label becomes a full record only when it ends up
// as a note. A blank label is never kept: it could neither name a mark nor be a note.
class OwnLabels {
 public:
  struct Label {
    double n = 0, e = 0, z = 0;
    std::uint32_t textAt = 0, textLen = 0;  // the wording, in `chars_`
    std::uint32_t look = 0;                 // everything but position and wording
    std::uint32_t before = 0;               // how many other texts were read before it
    std::uint32_t mark = kNoMark;           // the mark read last before it: most likely its own
  };
  static constexpr std::uint32_t kNoMark = 0xFFFFFFFFu;
  // At most this many different looks are kept; a label of yet another look is read as a full text.
  static constexpr std::size_t kMaxLooks = 64;

  // Keeps the look of labels (a full text record less position and wording); its index, or -1 when
  // there are too many looks already.
  long addLook(DxfText look);
  // False when the label cannot be kept compact (too much wording in all): read it as a full text.
  bool add(double n, double e, double z, std::string_view text, std::uint32_t look, std::size_t before,
           std::size_t marksBefore);

  std::size_t size() const { return labels_.size(); }
  const Label& operator[](std::size_t k) const { return labels_[k]; }
  std::string_view text(std::size_t k) const { return {chars_.data() + labels_[k].textAt, labels_[k].textLen}; }
  const DxfText& look(std::uint32_t i) const { return looks_[i]; }
  std::size_t lookCount() const { return looks_.size(); }
  // The label as the full text record it was read from.
  DxfText full(std::size_t k) const;
  void reserve(std::size_t labels);

 private:
  std::vector<Label> labels_;
  std::vector<DxfText> looks_;
  std::string chars_;
};

LabelMerge mergeLabels(std::vector<DxfPoint> marks, std::vector<DxfText> texts, const OwnLabels& own = {});

}  // namespace varnel::dxf
