// Ombrivaster's entry point.
#include "shell/core/Ombrivaster.h"

int main(int argc, char** argv) { return Ombrivaster::Main(argc, argv); }
