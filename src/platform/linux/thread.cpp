#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace zarn::platform {
namespace {

struct ThreadStart {
  std::move_only_function<void()> job;
  std::string name;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Linux limits thread names to 15 bytes.
  ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  start->job();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name,
                                std::move_only_function<void()> job) {
  ThreadStart start{std::move(job), std::string(name)};
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return fail(std::strerror(rc));
  int rc = ::pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = ::pthread_create(&thread, &attr, thread_main, &start);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  ::pthread_join(thread, nullptr);
  return {};
}

std::size_t current_thread_stack_size() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  ::pthread_attr_getstacksize(&attr, &size);
  ::pthread_attr_destroy(&attr);
  return size;
}

}  // namespace zarn::platform
