// A fake MIDI output system installed for one test: the device list is read from it, and both are put back afterwards.
#pragma once
#include <string>
#include <vector>

#include "platform/FakeMIDIOutput.h"
#include "playback/output/EngineMIDIOutput.h"

struct TInstalledFakeMIDI {
  explicit TInstalledFakeMIDI(std::vector<std::string> Names = {"Fake Synth"}) : System(std::move(Names)) {
    Platform::SetMIDIOutputSystem(&System);
    EngineMIDIOutput::Initialize();
  }
  ~TInstalledFakeMIDI() {
    EngineMIDIOutput::Finalize();
    Platform::SetMIDIOutputSystem(nullptr);
  }
  TInstalledFakeMIDI(const TInstalledFakeMIDI&) = delete;
  TInstalledFakeMIDI& operator=(const TInstalledFakeMIDI&) = delete;

  // The bytes sent so far, message by message.
  std::vector<std::vector<uint8_t>> Bytes() const {
    std::vector<std::vector<uint8_t>> Out;
    for (const auto& M : System.Sent) {
      std::vector<uint8_t> B = M.Bytes;
      const uint8_t Kind = B[0] & 0xF0;
      if (!M.Long && (Kind == 0xC0 || Kind == 0xD0)) B.resize(2);
      Out.push_back(std::move(B));
    }
    return Out;
  }

  Platform::TFakeMIDIOutputSystem System;
};
