// The ordered table of units and the walk over it at start-up and shut-down.
#include "foundation/EngineStartup.h"

#include <cstddef>
#include <iterator>

#include "foundation/EngineFunctions.h"
#include "foundation/EngineUtils.h"
#include "foundation/Logger.h"

namespace EngineStartup {

namespace {

// The order matters: the start/end log brackets everything; the first engine log
// call (from whichever unit comes first) empties log.txt; the engine services need
// the processor facts before the engine functions unit sets up its tables.
// Units still to come take the places marked below.
const TUnit Units[] = {
    {"logger", logger::InitUnit, logger::DoneUnit},
    // plugin host: masks the process's floating-point exceptions
    {"EngineMIDIOutput", nullptr, nullptr, &MIDIOutputUnit},
    // XML: entity tables
    {"EngineResampling", nullptr, nullptr, &ResamplerUnit},
    {"EngineUtils", EngineUtils::InitUnit, EngineUtils::DoneUnit},
    {"EngineFunctions", EngineFunctions::InitUnit, EngineFunctions::DoneUnit},
    // the shell's units
};

// A hook unit that was not linked in takes no part.
bool Present(const TUnit& Unit) { return !Unit.Hooks || Unit.Hooks->Init || Unit.Hooks->Done; }
void (*InitOf(const TUnit& Unit))() { return Unit.Hooks ? Unit.Hooks->Init : Unit.Init; }
void (*DoneOf(const TUnit& Unit))() { return Unit.Hooks ? Unit.Hooks->Done : Unit.Done; }

bool Running = false;
TUnitObserver UnitObserver = nullptr;

} // namespace

void InitUnits() {
  if (Running) return;
  Running = true;
  for (const TUnit& Unit : Units) {
    if (!Present(Unit)) continue;
    if (UnitObserver) UnitObserver(Unit.Name, true);
    if (InitOf(Unit)) InitOf(Unit)();
  }
}

void DoneUnits() {
  if (!Running) return;
  for (size_t i = std::size(Units); i-- > 0;) {
    const TUnit& Unit = Units[i];
    if (!Present(Unit)) continue;
    if (UnitObserver) UnitObserver(Unit.Name, false);
    if (DoneOf(Unit)) DoneOf(Unit)();
  }
  Running = false;
}

void SetUnitObserver(TUnitObserver Observer) { UnitObserver = Observer; }

} // namespace EngineStartup
