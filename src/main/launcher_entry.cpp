#include <cstdio>
#include <cstdlib>

#include "main/asset_store.hpp"
#include "main/launcher.hpp"

int main() {
  const int code = zarn::launcher_main(zarn::assets::embedded_store());
  std::fflush(stdout);
  std::fflush(stderr);
  // Tasks still running are abandoned, not joined.
  std::_Exit(code);
}
