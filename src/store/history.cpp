/*
 * Applies the History operations in place, and each answers whether anything changed. A step is
 * recorded only when the new Job differs by pointer from the present. After commit or redo, past
 * holds at most capacity frames.
 */
#include "store/history.h"

#include <utility>

namespace varnel {

History createHistory(Job initial, std::size_t capacity) {
  History h;
  h.present = std::move(initial);
  h.capacity = capacity;
  return h;
}

bool commit(History& h, Job next) {
  if (next == h.present) return false;
  // A capacity of 0 keeps no past, so undo never finds a step.
  if (h.capacity == 0) {
    h.present = std::move(next);
    h.future.clear();
    return true;
  }
  while (h.past.size() >= h.capacity) h.past.pop_front();
  h.past.push_back(std::move(h.present));
  h.present = std::move(next);
  h.future.clear();
  return true;
}

bool undo(History& h) {
  if (h.past.empty()) return false;
  h.future.push_front(std::move(h.present));
  h.present = std::move(h.past.back());
  h.past.pop_back();
  return true;
}

bool redo(History& h) {
  if (h.future.empty()) return false;
  h.past.push_back(std::move(h.present));
  h.present = std::move(h.future.front());
  h.future.pop_front();
  // A redo never pushes the past beyond its capacity: the dropped frames stay dropped.
  while (h.past.size() > h.capacity) h.past.pop_front();
  return true;
}

bool resetHistory(History& h, Job job) {
  if (h.past.empty() && h.future.empty() && job == h.present) return false;
  h.past.clear();
  h.future.clear();
  h.present = std::move(job);
  return true;
}

bool updatePresent(History& h, Job job) {
  if (job == h.present) return false;
  h.present = std::move(job);
  return true;
}

bool clearHistory(History& h) {
  if (h.past.empty() && h.future.empty()) return false;
  h.past.clear();
  h.future.clear();
  return true;
}

}  // namespace varnel
