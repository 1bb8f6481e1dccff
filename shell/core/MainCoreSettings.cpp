// The settings' order of reading: the UI state, the built-in defaults, config.ini and the
// command line.
#include <string>
#include <vector>

#include "foundation/EngineFunctions.h"
#include "foundation/INI.h"
#include "foundation/QuvaUtils.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/NotePreview.h"
#include "shell/pages/Pages.h"
#include "shell/screen/ScreenState.h"

namespace MainCore {

namespace {

enum TOption {
  opNone,
  opBufferLength,
  opBufferCount,
  opClassic,
  opCheckMouse,
  opNoFrame,
  opBorder,
  opFPS,
  opQwerty,
  opQwertz,
  opAzerty,
  opConfig,
  opFullscreen,
  opEngine, // read by the engine's start-up
};

// The option an argument names once its first character is dropped.
TOption OptionOf(const std::string& Arg) {
  if (Arg.size() < 2) return opNone;
  const std::string Name = QuvaUtils::UpperCase(Arg.substr(1));
  if (Name.rfind("BUFFERLENGTH=", 0) == 0) return opBufferLength;
  if (Name.rfind("BUFFERCOUNT=", 0) == 0) return opBufferCount;
  static const struct {
    const char* Name;
    TOption Option;
  } Table[] = {
      {"CLASSIC", opClassic},   {"CHECKMOUSE", opCheckMouse},   {"NOFRAME", opNoFrame},
      {"BORDER", opBorder},     {"FPS", opFPS},                 {"QWERTY", opQwerty},
      {"QWERTZ", opQwertz},     {"AZERTY", opAzerty},           {"CONFIG", opConfig},
      {"CONFIGURATION", opConfig}, {"FULLSCREEN", opFullscreen}, {"LOG", opEngine},
      {"NOMULTICORE", opEngine}, {"NOCPUCHECK", opEngine},      {"PDC", opEngine},
      {"PLUGINCACHELOG", opEngine},
  };
  for (const auto& Entry : Table)
    if (Name == Entry.Name) return Entry.Option;
  return opNone;
}

void SetIntegerOption(const std::string& Arg, int32_t& Target) {
  const std::string Value = QuvaUtils::Trim(Arg.substr(Arg.find('=') + 1));
  int32_t N = 0;
  if (INI::ParseInteger(Value, N)) Target = N;
}

} // namespace

bool IsOptionArgument(const std::string& Arg) {
  if (Arg.empty()) return false;
  if (Arg[0] == '+' || Arg[0] == '-') return true;
  // On this system a leading '/' begins an absolute path: such an argument is an option
  // only when it names one and no file of that name exists.
  if (Arg[0] == '/') return OptionOf(Arg) != opNone && !QuvaUtils::FileExists(Arg);
  return false;
}

void ResetUIState() {
  Globals::Terminated = false;
  Globals::KeyboardType = 0;
  Globals::MouseActive = true;
  Pages::Show(Pages::pgLoadModule, Pages::WithoutActivate);
  Globals::CurrentPattern = 0;
  Globals::CurrentRow = 0;
  Globals::CurrentOrder = 0;
  Globals::CurrentInstrument = 0;
  Globals::CurrentOctave = 4;
  Globals::PreviewChannel = 0;
  Steps::ResetScreenUIState();
}

void SetDefaultSettings() {
  Globals::ResetSettings();
  Globals::CommandLineFileName.clear();
  Globals::ShowFPS = false;
}

void LoadSettings(const std::vector<std::string>& Args) {
  SetDefaultSettings();
  Globals::LoadConfig();
  ParseCommandLine(Args);
  // Note entry reads the layout from the engine's functions.
  EngineFunctions::KeyboardLayout = Globals::KeyboardType;
}

void ParseCommandLine(const std::vector<std::string>& Args) {
  Globals::CommandLineFileName.clear();
  for (const std::string& Arg : Args) {
    if (Arg.empty()) continue;
    const bool Option = IsOptionArgument(Arg);
    if (Globals::CommandLineFileName.empty() && !Option) {
      Globals::CommandLineFileName = Arg;
      continue;
    }
    // A later file name of the form "/path" stays a file name and is not taken.
    if (Arg[0] == '/' && !Option) continue;
    const bool On = Arg[0] != '-';
    switch (OptionOf(Arg)) {
    case opBufferLength: SetIntegerOption(Arg, Globals::BufferLength); break;
    case opBufferCount: SetIntegerOption(Arg, Globals::BufferCount); break;
    case opClassic: Globals::ClassicMode = On; break;
    case opCheckMouse: Globals::CheckMouse = On; break;
    case opNoFrame: Globals::NoFrame = On; break;
    case opBorder: Globals::BorderEnabled = On; break;
    case opFPS: Globals::ShowFPS = On; break;
    case opQwerty: Globals::KeyboardType = 0; break;
    case opQwertz: Globals::KeyboardType = 1; break;
    case opAzerty: Globals::KeyboardType = 2; break;
    case opConfig: Globals::ShowSettingsAtStart = true; break;
    case opFullscreen: // full screen at start comes only from config.ini
    case opEngine:
    case opNone: break;
    }
  }
}

void SetScreenSize(int32_t Width, int32_t Height) {
  Globals::ScreenSize.Width = Width;
  Globals::ScreenSize.Height = Height;
}

} // namespace MainCore
