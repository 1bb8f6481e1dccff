// The default General MIDI bank: read at start-up from the file the engine services found, and freed at shut-down.
#include <memory>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "song/EngineSoundBank.h"

namespace EngineSoundBank {

namespace {

std::unique_ptr<TEngineInstrumentBank> DefaultBank;

// The engine services search the bank file before they start; this unit,
// which is linked wherever the bank is used (the MIDI import asks for it),
// reads it for them.
const bool HandlersInstalled = [] {
  EngineUtils::DefaultGMBankHandlers.Load = &LoadDefaultGMBank;
  EngineUtils::DefaultGMBankHandlers.Free = &FreeDefaultGMBank;
  return true;
}();

} // namespace

void LoadDefaultGMBank(const std::string& FileName) {
  // The bank stays even when the file does not read as one: it is then empty.
  auto Bank = std::make_unique<TEngineInstrumentBank>();
  TQuvaFileStream File(FileName);
  if (File.HasFile()) Bank->LoadFromStream(File);
  DefaultBank = std::move(Bank);
}

void FreeDefaultGMBank() { DefaultBank.reset(); }

const TEngineInstrumentBank* DefaultGMBank() {
  (void)HandlersInstalled;
  return DefaultBank.get();
}

} // namespace EngineSoundBank
