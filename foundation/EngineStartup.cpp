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
// the processor facts before the engine functions unit sets up its tables. Nothing
// else needs a start here: floating-point exceptions are masked from the process's
// start (the x86-64 default; the QVX host loads that control word again before its
// plugins run), the XML entity tables are built by the compiler, and the shell's
// settings start in Ombrivaster::Main after these units.
const TUnit Units[] = {
    {"logger", logger::InitUnit, logger::DoneUnit},
    {"EngineMIDIOutput", nullptr, nullptr, &MIDIOutputUnit},
    {"EngineResampling", nullptr, nullptr, &ResamplerUnit},
    {"EngineUtils", EngineUtils::InitUnit, EngineUtils::DoneUnit},
    {"EngineFunctions", EngineFunctions::InitUnit, EngineFunctions::DoneUnit},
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
