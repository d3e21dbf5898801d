#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

extern "C" int uninstrumented_release_shared();

namespace {

// The launcher exports its symbols (GTK's module loader asks for it), so a library without RTTI
// must not end up in our instrumented copies of the standard library's inline functions, whose
// checks would take its objects for corrupt ones and end the launcher.
TEST(UninstrumentedLibrary, ReleasesItsSharedObjectsThroughItsOwnCode) {
  // Our own copy of the same release path, so that the executable holds one.
  auto ours = std::make_shared<int>(1);
  std::weak_ptr<int> watcher = ours;
  ours.reset();
  ASSERT_TRUE(watcher.expired());

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(uninstrumented_release_shared() == 7 ? 0 : 3);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the library's release ended in a sanitizer report";
}

}  // namespace
