// The engine set-up: one song, its mixer, the audio output of the configured mode and the
// MIDI output thread that belongs to it; re-initialising the output and the silent
// fallback; tearing it all down.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "foundation/EngineUtils.h"
#include "foundation/QuvaUtils.h"
#include "playback/EngineTrackMixer.h"
#include "playback/output/EngineMIDIOutputThread.h"
#include "playback/output/EngineSound.h"
#include "playback/output/EngineSoundCatalogue.h"
#include "playback/output/EngineSoundSDL.h"
#include "playback/output/EngineSoundWin32.h"
#include "playback/output/EngineSoundWin32ASIO.h"
#include "playback/output/EngineSoundWin32DirectSound.h"
#include "shell/Globals.h"
#include "shell/core/GlobalsConfig.h"
#include "shell/core/MainCore.h"
#include "shell/core/MainCoreSteps.h"
#include "shell/core/SongEdit.h"
#include "shell/screen/StatusLine.h"
#include "shell/window/SingleInstance.h"
#include "song/EngineTrack.h"

namespace MainCore {

bool SoundFallback = false;
std::string SoundFallbackMessage;

namespace {

// The owners behind the Globals pointers.
std::unique_ptr<TEngineTrack> TrackOwner;
std::unique_ptr<TEngineTrackMixer> MixerOwner;
std::unique_ptr<TEngineSound> SoundOwner;
TEngineThreadPtr<TEngineMIDIOutputThread> MIDIThreadOwner;

TSoundOutputFactory OutputFactory;

void SetSound(std::unique_ptr<TEngineSound> Sound) {
  SoundOwner = std::move(Sound);
  Globals::Sound = SoundOwner.get();
}

// Ends the MIDI output thread (one that never ran ends at once) and frees it.
void EndMIDIOutputThread() {
  if (!MIDIThreadOwner) return;
  // The feed thread tells the MIDI thread of mixed buffers under the engine lock:
  // it lets go of the thread before the thread ends.
  SongEdit::UnderEngineLock([] {
    if (Globals::Sound != nullptr) Globals::Sound->MIDIOutputThread = nullptr;
    Globals::MIDIOutputThread = nullptr;
  });
  MIDIThreadOwner->Stop();
  MIDIThreadOwner.reset();
}

} // namespace

void SetSoundOutputFactory(TSoundOutputFactory Factory) { OutputFactory = std::move(Factory); }

std::unique_ptr<TEngineSound> MakeSoundOutput(int32_t Mode, TEngineTrackMixer* Mixer) {
  if (OutputFactory) return OutputFactory(Mode, Mixer);
  switch (Mode) {
  case TEngineSoundWin32::OutputMode: return std::make_unique<TEngineSoundWin32>(Mixer);
  case TEngineSoundWin32DirectSound::OutputMode: return std::make_unique<TEngineSoundWin32DirectSound>(Mixer);
  case TEngineSoundWin32ASIO::OutputMode: return std::make_unique<TEngineSoundWin32ASIO>(Mixer);
  case TEngineSoundSDL::OutputMode: return std::make_unique<TEngineSoundSDL>(Mixer);
  default: return std::make_unique<TEngineSound>(Mixer);
  }
}

void CreateSoundOutput(int32_t Mode) {
  TEngineTrackMixer* Mixer = Globals::TrackMixer;
  Mixer->FlipStereo = Globals::FlipStereo;
  Mixer->Dithering = Globals::Dithering;
  Mixer->ResamplingMode = Globals::Resampling;
  Mixer->ResamplingTableMode = Globals::ResamplingLUT;
  Mixer->ResamplingPoints = Globals::ResamplingPoints;
  Globals::Track->SetBackgroundChannelCount(Globals::MaxNNAChannels);
  Mixer->MaxChannelsToMix = Globals::MaxChannelsToMix;
  // The resampler's tables are built in the background from now on, not first when a
  // voice needs them (its notes would stay silent until then).
  Mixer->PrepareResampler();

  SetSound(MakeSoundOutput(Mode, Mixer));

  Globals::BufferLength = std::clamp(Globals::BufferLength, 10, 250);
  Globals::BufferCount = std::clamp(Globals::BufferCount, 2, 100);

  TEngineSound* Sound = Globals::Sound;
  Sound->WindowHandle = Steps::MainWindowHandle();
  Sound->RequestedDeviceGUID = Globals::GUIDText(Globals::OutputDeviceGUID);
  Sound->RequestedBufferLengthMs = Globals::BufferLength;
  Sound->RequestedBufferCount = Globals::BufferCount;
  Sound->RequestedDeviceIndex = Globals::OutputDevice;
  Sound->RequestedSampleRate = Globals::SampleRate;
  // 33, 65 and 81 ask for float samples of 32, 64 and 80 bits.
  const bool Float = SystemInfo::IsFloatDepth(Globals::Bits);
  Sound->RequestedBits = Float ? Globals::Bits - 1 : Globals::Bits;
  Sound->RequestedFloatOutput = Float;
  Sound->RequestedChannels = Globals::Channels;

  MIDIThreadOwner = MakeEngineThread<TEngineMIDIOutputThread>(Globals::Track, Sound, Mixer);
  Globals::MIDIOutputThread = MIDIThreadOwner.get();
  Sound->MIDIOutputThread = MIDIThreadOwner.get();
}

void RecreateSoundOutput(int32_t Mode) {
  if (Globals::Sound != nullptr) {
    try {
      // The MIDI output thread reads the output's device: it ends before the device closes.
      EndMIDIOutputThread();
      Globals::Sound->Stop();
      SetSound(nullptr);
    } catch (...) {
      // The old output could not be taken down in order: it goes as it is, and a
      // silent output takes its place.
      try {
        EndMIDIOutputThread();
        SetSound(nullptr);
      } catch (...) {
      }
      SetSound(nullptr);
      CreateSoundOutput(-1);
      return;
    }
  }
  CreateSoundOutput(Mode);
}

void CreateSilentSoundOutput() { RecreateSoundOutput(-1); }

void CreateConfiguredSoundOutput() { RecreateSoundOutput(Globals::OutputMode); }

void ReinitSound(bool Startup) {
  bool Resume = false;
  SongEdit::UnderEngineLock([&] {
    if (Startup) {
      try {
        Globals::Track->Stop();
      } catch (...) {
      }
    } else if (Globals::Track->Playing) {
      Globals::Track->Playing = false;
      try {
        Globals::Track->StopVoices();
        Resume = true;
      } catch (...) {
      }
    }
  });

  CreateConfiguredSoundOutput();
  SoundFallback = false;
  SoundFallbackMessage.clear();
  if (!Globals::Sound->Start()) {
    // The silent output never starts; a device that does not start leaves this run on
    // the silent output. The user's choice of mode stays in the settings (and so in
    // config.ini): the device may work again at the next start or re-initialisation.
    const int32_t Mode = Globals::OutputMode;
    const bool DeviceMode = Mode == TEngineSoundWin32::OutputMode || Mode == TEngineSoundWin32DirectSound::OutputMode ||
                            Mode == TEngineSoundWin32ASIO::OutputMode;
    RecreateSoundOutput(-1);
    Globals::Sound->Start();
    if (DeviceMode) {
      SoundFallback = true;
      SoundFallbackMessage = "Soundcard (mode " + Globals::IntToStr(Mode) + ") failed to start, no sound";
      EngineUtils::Log(SoundFallbackMessage);
      std::fprintf(stderr, "Ombrivaster: %s\n", SoundFallbackMessage.c_str());
      Globals::ShowStatusMessage(SoundFallbackMessage, 5000);
    }
  } else if (!Globals::Sound->DeviceNotice.empty()) {
    // A device that could not take its periods as small as the buffers want.
    Globals::ShowStatusMessage(Globals::Sound->DeviceNotice, 5000);
  }
  if (!Startup && MIDIThreadOwner) MIDIThreadOwner->Resume();

  SongEdit::TEngineLock Locked;
  try {
    Globals::Sound->ResetMIDIOutput();
  } catch (...) {
  }
  if (Resume) Globals::Track->Playing = true;
}

void CreateEngine() {
  TrackOwner = std::make_unique<TEngineTrack>();
  Globals::Track = TrackOwner.get();
  Globals::Track->Clear();
  MixerOwner = std::make_unique<TEngineTrackMixer>(Globals::Track);
  Globals::TrackMixer = MixerOwner.get();
  Globals::Sound = nullptr;
  Globals::MIDIOutputThread = nullptr;
  CreateSilentSoundOutput();

  Globals::Track->NewSong(ettOXV);
  Globals::Track->IsMainSong = true;
  Globals::Track->MIDIImportRowsPerBeat = Globals::MIDIImportRowsPerBeat;
  Globals::Track->MIDIImportPatternSize = Globals::MIDIImportPatternSize;
  Globals::Track->MIDIImportScan = Globals::MIDIImportScan;
  Globals::Track->MIDIImportFullConvert = Globals::MIDIImportFullConvert;

  Globals::LoadFileName = QuvaUtils::Trim(Globals::CommandLineFileName);
  Globals::LoadPending = !Globals::LoadFileName.empty();
  if (Globals::LoadPending) {
    // The module browser opens in the module's folder. The Modules folder of the
    // settings stays the user's: a file opened from elsewhere does not move it. A name
    // without a folder ("song.it") lies in the folder the program was started in.
    Steps::ReadModuleDirectoryOf(QuvaUtils::IncludeTrailingPathDelimiter(
        QuvaUtils::ExtractFilePath(UnitWin32Core::HandOverName(Globals::LoadFileName))));
  }
  Steps::ReadSampleAndInstrumentDirectories();

  Globals::SaveFileName.clear();
  Globals::SavePending = false;
  Globals::ClearPending = false;
  Steps::SongChanged();
  Steps::ReadModuleDirectory();
  Globals::Track->ResetToStart();

  Globals::Track->LoopCount = -1;
  Globals::Track->LoopsLeft = -1;
  Globals::TrackMixer->Gain = 1.0f;
  Globals::TrackMixer->MetersEnabled = 1;

  ReinitSound(true);
  Steps::RefreshSettingsPage();
}

void DestroyEngine() {
  EndMIDIOutputThread();
  if (Globals::Sound != nullptr) Globals::Sound->Stop();
  SetSound(nullptr);
  MixerOwner.reset();
  Globals::TrackMixer = nullptr;
  TrackOwner.reset();
  Globals::Track = nullptr;
}

} // namespace MainCore
