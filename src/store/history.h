// The undo history of one job: past states, the present and the redo states, all job values that
// share unchanged parts, so a frame costs one pointer. Whether a commit records anything is decided
// by identity of the job value, never by comparing contents.
#pragma once

#include <cstddef>
#include <deque>

#include "model/types.h"

namespace varnel {

inline constexpr std::size_t DEFAULT_HISTORY_CAPACITY = 100;

struct History {
  std::deque<Job> past;    // oldest first
  Job present;
  std::deque<Job> future;  // next redo first
  std::size_t capacity = DEFAULT_HISTORY_CAPACITY;
};

History createHistory(Job initial, std::size_t capacity = DEFAULT_HISTORY_CAPACITY);

// Each operation changes the history in place and answers whether anything changed; all are O(1).
//
// `commit`: the very same job as the present records nothing. Otherwise the present goes onto
// `past` (which keeps at most `capacity` entries, dropping the oldest), `next` becomes the present
// and the redo list is emptied.
bool commit(History& h, Job next);
bool undo(History& h);
bool redo(History& h);
inline bool canUndo(const History& h) { return !h.past.empty(); }
inline bool canRedo(const History& h) { return !h.future.empty(); }
// A fresh history at `job`: nothing to undo or redo.
bool resetHistory(History& h, Job job);
// Replaces the present without an undo step (the redo list is kept).
bool updatePresent(History& h, Job job);
// Keeps only the present.
bool clearHistory(History& h);

}  // namespace varnel
