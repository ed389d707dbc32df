// Chains of nodes linked through their next member.
#pragma once

namespace rdr {

// Deletes every node of the chain from first.
template <class Node>
void delete_chain(Node* first) {
  while (first) {
    Node* next = first->next;
    delete first;
    first = next;
  }
}

// A chain being built: deleted when it is left before it is taken, so that a
// build that fails partway keeps none of it.
template <class Node>
struct Chain_Being_Built {
  Chain_Being_Built() = default;
  Chain_Being_Built(const Chain_Being_Built&) = delete;
  Chain_Being_Built& operator=(const Chain_Being_Built&) = delete;
  ~Chain_Being_Built() { delete_chain(first); }
  Node* take() {
    Node* whole = first;
    first = nullptr;
    return whole;
  }
  Node* first = nullptr;
};

}  // namespace rdr
