#include "common/json_stream.hpp"

namespace zarn::json::stream {

void Reader::key(const std::string& name) {
  if (skipping_ > 0) return;
  if (building_ > 0) {
    document_->key(name);
    return;
  }
  member_ = open_.back().frame->member(name);
}

// Where the value that starts now goes; none: it is passed over.
Slot* Reader::next() {
  if (open_.empty()) return std::exchange(root_, nullptr);
  const Open& top = open_.back();
  return top.object ? std::exchange(member_, nullptr) : top.frame->item();
}

// A value has ended at the slot next() gave.
void Reader::ended() {
  if (!open_.empty()) open_.back().frame->done();
}

void Reader::open(bool object, std::optional<std::size_t> items) {
  if (skipping_ > 0) {
    ++skipping_;
    return;
  }
  if (building_ > 0) {
    ++building_;
    object ? document_->start_object() : document_->start_array(items);
    return;
  }
  Slot* slot = next();
  if (slot == nullptr) {
    skipping_ = 1;
    return;
  }
  if (Frame* frame = object ? slot->object() : slot->array(items)) {
    open_.push_back({frame, object});
    return;
  }
  document_.emplace();
  document_slot_ = slot;
  building_ = 1;
  object ? document_->start_object() : document_->start_array(items);
}

void Reader::close(bool object) {
  if (skipping_ > 0) {
    --skipping_;
    return;
  }
  if (building_ > 0) {
    object ? document_->end_object() : document_->end_array();
    if (--building_ > 0) return;
    document_slot_->value(document_->take());
    document_.reset();
    ended();
    return;
  }
  Frame* frame = open_.back().frame;
  open_.pop_back();
  frame->close();
  ended();
}

}  // namespace zarn::json::stream
