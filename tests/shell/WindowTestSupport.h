// A window-layer test's surroundings: SDL's offscreen video driver (a real
// window and OpenGL context without a display), a private runtime folder for the
// single-instance socket, the handlers recording what arrives, and no message box.
#pragma once
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/window/UnitWin32Core.h"

namespace WindowTestSupport {

// Sets an environment variable for one test and puts the old value back.
class EnvScope {
public:
  EnvScope(const char* Name, const char* Value) : Name(Name) {
    const char* Old = getenv(Name);
    HadOld = Old != nullptr;
    if (HadOld) OldValue = Old;
    if (Value != nullptr) {
      setenv(Name, Value, 1);
    } else {
      unsetenv(Name);
    }
  }
  ~EnvScope() {
    if (HadOld) {
      setenv(Name.c_str(), OldValue.c_str(), 1);
    } else {
      unsetenv(Name.c_str());
    }
  }

private:
  std::string Name;
  bool HadOld = false;
  std::string OldValue;
};

class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/ombri-window-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Folder = Template; // mode 0700
    Runtime = std::make_unique<EnvScope>("XDG_RUNTIME_DIR", Folder.c_str());
    Driver = std::make_unique<EnvScope>("SDL_VIDEODRIVER", "offscreen");
    UnitWin32Core::SetMessageBoxHook([this](const std::string& Text) { Messages.push_back(Text); });
    UnitWin32Core::SetConfigQuery([this] { return Config; });
    UnitWin32Core::TWindowHandlers H;
    H.Key = [this](const UnitWin32Core::TKeyEvent& E) { Keys.push_back(E); };
    H.MouseButton = [this](int32_t Code) { Log.push_back("button " + std::to_string(Code)); };
    H.FileRequest = [this](UnitWin32Core::TFileRequestSource S, const std::string& Given, const std::string& Load) {
      Files.push_back({S, Given, Load});
    };
    H.MIDIInput = [this](uint8_t StatusByte, uint8_t D1, uint8_t D2) {
      MIDI.push_back(static_cast<uint32_t>(StatusByte) | (static_cast<uint32_t>(D1) << 8) |
                     (static_cast<uint32_t>(D2) << 16));
    };
    H.CloseRequest = [this] { Log.push_back("close"); };
    H.Quit = [this] { Log.push_back("quit"); };
    H.Resized = [this](int32_t W, int32_t Ht) { Sizes.push_back({W, Ht}); };
    UnitWin32Core::SetHandlers(std::move(H));
  }

  void TearDown() override {
    UnitWin32Core::CloseMIDIInput();
    UnitWin32Core::DoneWindow();
    UnitWin32Core::SetHandlers({});
    UnitWin32Core::SetConfigQuery({});
    UnitWin32Core::SetMessageBoxHook({});
    UnitWin32Core::SetMIDIInputFactory({});
    UnitWin32Core::SetScreenAreaQuery({});
    std::error_code Ignored;
    std::filesystem::remove_all(Folder, Ignored);
  }

  // The offscreen driver delivers its events at once: a few passes see them all.
  void Pump(int Passes = 3) {
    for (int I = 0; I < Passes; ++I) ASSERT_TRUE(UnitWin32Core::ProcessMessages());
  }

  struct FileRequest {
    UnitWin32Core::TFileRequestSource Source;
    std::string Given;
    std::string Load;
  };

  UnitWin32Core::TWindowConfig Config;
  std::string Folder;
  std::unique_ptr<EnvScope> Runtime;
  std::unique_ptr<EnvScope> Driver;
  std::vector<std::string> Messages;
  std::vector<UnitWin32Core::TKeyEvent> Keys;
  std::vector<std::string> Log;
  std::vector<FileRequest> Files;
  std::vector<uint32_t> MIDI;
  std::vector<std::pair<int32_t, int32_t>> Sizes;
};

} // namespace WindowTestSupport
