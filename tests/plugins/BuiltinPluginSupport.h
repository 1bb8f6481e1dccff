// Test helpers for the built-in plugins: an instance driven through its record, without the host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/QVX.h"

// One plugin instance: created and initialised by the constructor, destroyed by the destructor.
class TBuiltinUnderTest {
public:
  explicit TBuiltinUnderTest(TQVXCreateFunction Create) : R(Create()) {
    if (R) R->Init(R);
  }
  ~TBuiltinUnderTest() {
    if (R) R->Destroy(R);
  }
  TBuiltinUnderTest(const TBuiltinUnderTest&) = delete;
  TBuiltinUnderTest& operator=(const TBuiltinUnderTest&) = delete;

  // A text by the two-call protocol; "" when the first call answers 0.
  template <class F>
  std::string Text(F Routine) {
    int32_t Length = -7;
    Routine(nullptr, &Length);
    if (Length <= 0) return "";
    std::string S(static_cast<size_t>(Length), '\0');
    Routine(S.data(), &Length);
    return S;
  }
  std::string Name() { return Text([&](char* B, int32_t* L) { R->GetName(R, B, L); }); }
  std::string Vendor() { return Text([&](char* B, int32_t* L) { R->GetVendor(R, B, L); }); }
  std::string ParamName(int32_t I) { return Text([&](char* B, int32_t* L) { R->GetParameterName(R, I, B, L); }); }
  std::string Label(int32_t I) { return Text([&](char* B, int32_t* L) { R->GetParameterLabel(R, I, B, L); }); }
  std::string Display(int32_t I) { return Text([&](char* B, int32_t* L) { R->GetParameterDisplay(R, I, B, L); }); }
  float Get(int32_t I) {
    float V = -5.0f;
    R->GetParameter(R, I, &V);
    return V;
  }
  void Set(int32_t I, float V) { R->SetParameter(R, I, V); }
  std::vector<uint8_t> Chunk() {
    int32_t Length = 0;
    R->GetChunk(R, nullptr, &Length);
    std::vector<uint8_t> Bytes(static_cast<size_t>(Length));
    R->GetChunk(R, Bytes.data(), &Length);
    return Bytes;
  }
  void SetChunk(std::vector<uint8_t> Bytes) {
    auto Length = static_cast<int32_t>(Bytes.size());
    R->SetChunk(R, Bytes.data(), &Length);
  }
  // The usual configuration of a wrapper: rate, block size and channels, then Reset.
  void Configure(int32_t Rate, int32_t Channels, int32_t Frames = 512) {
    R->SetSampleRate(R, Rate);
    R->SetBufferSize(R, Frames, Channels);
    R->Reset(R);
  }
  // Runs In (one vector per channel) through Process in blocks of Block frames.
  std::vector<std::vector<float>> Run(const std::vector<std::vector<float>>& In, int32_t Block = 512) {
    const auto Channels = static_cast<int32_t>(In.size());
    std::vector<std::vector<float>> Out(In.size(), std::vector<float>(In.empty() ? 0 : In[0].size(), 0.0f));
    const auto Frames = static_cast<int32_t>(In.empty() ? 0 : In[0].size());
    std::vector<float*> Ins(In.size());
    std::vector<float*> Outs(In.size());
    std::vector<std::vector<float>> Copy = In;
    for (int32_t Start = 0; Start < Frames; Start += Block) {
      const int32_t N = std::min(Block, Frames - Start);
      for (int32_t C = 0; C < Channels; ++C) {
        Ins[C] = Copy[C].data() + Start;
        Outs[C] = Out[C].data() + Start;
      }
      R->Process(R, Ins.data(), Outs.data(), N, Channels);
    }
    return Out;
  }

  TQVXInstance* const R;
};
