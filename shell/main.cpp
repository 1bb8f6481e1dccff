// Ombrivaster's entry point.
#include <cstdio>

int main() {
  std::puts("Ombrivaster: the program's start-up is not built yet; only the test suite runs for now.");
  return 0;
}
