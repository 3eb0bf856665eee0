// Merging the tracks of a song: each track is read as one run of nodes in time order
// (linked by `next`, timed by `time`), and the runs are merged once through a heap over
// their heads, the earliest time on top and of equal times the earlier run: k runs of n
// events merge in n log k, however many runs there are.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

// Links every node of the runs behind `tail` in that order and returns the last node.
template <typename Node>
Node* MergeRunsBehind(Node* tail, const std::vector<Node*>& runs) {
  struct Head {
    uint32_t time;
    uint32_t run;
    Node* node;
  };
  const auto later = [](const Head& a, const Head& b) {
    return a.time != b.time ? a.time > b.time : a.run > b.run;
  };
  std::vector<Head> heap;
  heap.reserve(runs.size());
  for (size_t i = 0; i < runs.size(); ++i)
    if (runs[i]) heap.push_back({runs[i]->time, uint32_t(i), runs[i]});
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Head& h = heap.back();
    tail->next = h.node;
    tail = h.node;
    if (Node* next = h.node->next) {
      h = Head{next->time, h.run, next};
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
  tail->next = nullptr;
  return tail;
}
