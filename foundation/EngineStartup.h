// The program's unit start-up and shut-down: every unit's start in one fixed order
// before the main block, their ends in the reverse order after it.
#pragma once

namespace EngineStartup {


// The start and end of a unit above the foundation, which puts them here when
// it is linked into the program (the start-up table keeps its place).
struct TUnitHooks {
  void (*Init)() = nullptr;
  void (*Done)() = nullptr;
};
// The resampler lookup tables (playback/EngineResampling).
inline TUnitHooks ResamplerUnit;
// The list of MIDI output devices (playback/output/EngineMIDIOutput).
inline TUnitHooks MIDIOutputUnit;

struct TUnit {
  const char* Name;
  void (*Init)(); // nullptr when the unit has nothing to start
  void (*Done)(); // nullptr when the unit has nothing to end
  // A unit above the foundation: its start and end are these hooks, and it
  // is left out while the program does not link it (no hooks installed).
  const TUnitHooks* Hooks = nullptr;
};

// Starts every unit in order; does nothing while the units are already running.
void InitUnits();
// Ends the started units in reverse order; does nothing when none are running.
void DoneUnits();

// Called before each unit's start (Starting true) and end (false); for tracing
// and tests. nullptr switches it off.
using TUnitObserver = void (*)(const char* Name, bool Starting);
void SetUnitObserver(TUnitObserver Observer);

} // namespace EngineStartup
