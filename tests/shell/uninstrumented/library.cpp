// Stands for a third-party library of the shell (JavaScriptCore, say): built without RTTI and
// without the sanitizers, and releasing shared objects the way such a library does.
#include <memory>

namespace {
struct Node {
  virtual ~Node() = default;
  int value = 7;
};
}  // namespace

extern "C" int uninstrumented_release_shared() {
  auto owner = std::make_shared<Node>();
  std::weak_ptr<Node> watcher = owner;
  const int value = owner->value;
  // The last owner goes while a watcher remains: libstdc++ takes its out-of-line release path.
  owner.reset();
  return watcher.expired() ? value : -1;
}
