// brelvo-cli: runs one command of the dispatcher from the shell.
#include <cstdio>

int main() {
  std::fputs("brelvo-cli: the command dispatcher is not built yet\n", stderr);
  return 1;
}
