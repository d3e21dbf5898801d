#include "platform/app_exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zarn::platform {
namespace {

std::mutex g_lock;
ExitRequester g_requester;

}  // namespace

void set_exit_requester(ExitRequester requester) {
  std::lock_guard lock(g_lock);
  g_requester = std::move(requester);
}

void request_app_exit(int code) {
  ExitRequester requester;
  {
    std::lock_guard lock(g_lock);
    requester = g_requester;
  }
  if (requester && requester(code)) return;
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace zarn::platform
