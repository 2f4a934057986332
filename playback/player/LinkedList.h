#pragma once

#include <cstdint>
#include <memory>

// The program's doubly linked list. It owns its elements: removing one deletes it. Indices are
// 0-based.
template <typename T>
class CLinkedList {
 public:
  struct Node {
    Node* next = nullptr;
    Node* previous = nullptr;
    std::unique_ptr<T> data;
  };

  CLinkedList() = default;
  CLinkedList(const CLinkedList&) = delete;
  CLinkedList& operator=(const CLinkedList&) = delete;
  // Frees what is still held, so an owner that forgets to empty the list leaks nothing.
  virtual ~CLinkedList() { RemoveAll(); }

  void AddTail(std::unique_ptr<T> element) {
    Node* node = new Node;
    node->data = std::move(element);
    LinkAfter(node, last_);
    ++count_;
  }

  // Steps an iterator that started at GetNodeAt(i): moves to the successor and gives its
  // element; at the end gives null and leaves the node where it is.
  T* GetNext(Node*& node) const {
    if (!node || !node->next) return nullptr;
    node = node->next;
    return node->data.get();
  }

  int32_t GetCount() const { return count_; }
  T* GetHeadData() const { return first_ ? first_->data.get() : nullptr; }
  T* GetAt(int i) const {
    Node* n = GetNodeAt(i);
    return n ? n->data.get() : nullptr;
  }
  Node* GetNodeAt(int i) const {
    if (i < 0 || i >= count_) return nullptr;
    Node* n = first_;
    while (i-- > 0) n = n->next;
    return n;
  }
  Node* GetFirstNode() const { return first_; }
  Node* GetLastNode() const { return last_; }

  // Moves the element at `from` so that it ends at index `to`; a negative `to` moves it to the
  // end. -1 when either index is out of range, 1 otherwise.
  int MoveTo(int from, int to) {
    if (from < 0 || from >= count_ || to >= count_) return -1;
    if (from == to) return 1;
    Node* target = to < 0 ? nullptr : GetNodeAt(to);
    Node* moved = GetNodeAt(from);
    Unlink(moved);
    if (!target) {
      LinkAfter(moved, last_);
    } else if (from < to) {
      LinkAfter(moved, target);
    } else {
      LinkAfter(moved, target->previous);
    }
    return 1;
  }

  int RemoveAt(int i) {
    Node* n = GetNodeAt(i);
    if (!n) return -1;
    Unlink(n);
    delete n;
    --count_;
    return 1;
  }

  void RemoveAll() {
    Node* n = first_;
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
  }

 private:
  void Unlink(Node* n) {
    if (n->previous) n->previous->next = n->next;
    if (n->next) n->next->previous = n->previous;
    if (first_ == n) first_ = n->next;
    if (last_ == n) last_ = n->previous;
    n->next = n->previous = nullptr;
  }
  // Links n after `after`; a null `after` puts it at the front.
  void LinkAfter(Node* n, Node* after) {
    n->previous = after;
    n->next = after ? after->next : first_;
    if (n->next) n->next->previous = n; else last_ = n;
    if (after) after->next = n; else first_ = n;
  }

  Node* first_ = nullptr;
  Node* last_ = nullptr;
  int32_t count_ = 0;
};
