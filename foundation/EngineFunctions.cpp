// Start-up and shut-down of the engine functions unit.
#include "foundation/EngineFunctions.h"

#include <cmath>

#include "foundation/EngineUtils.h"

namespace EngineFunctions {

void InitUnit() {
  EngineUtils::Log("Initializing functions...");
  RandomSeed = 123;
  KeyboardLayout = klQWERTY;
  Ln10 = std::log(10.0);
  InvLn10 = 1.0 / Ln10;
}

void DoneUnit() {}

} // namespace EngineFunctions
