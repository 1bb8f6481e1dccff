// Fuzz target for the built-in plugins' stored state: any chunk bytes and parameter values, loaded into any of the fourteen, configure and process without fault.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/builtin/QVXBuiltins.h"

namespace {

// Reads the input front to back; zeros once it runs out.
struct TInput {
  const uint8_t* Data;
  size_t Size;
  uint8_t Byte() {
    if (Size == 0) return 0;
    --Size;
    return *Data++;
  }
  float Float() {
    uint32_t Bits = 0;
    for (int32_t I = 0; I < 4; ++I) Bits |= static_cast<uint32_t>(Byte()) << (8 * I);
    float F;
    std::memcpy(&F, &Bits, 4);
    return F;
  }
};

void Check(bool Condition) {
  if (!Condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInput In{Data, Size};
  const auto Functions = QVXBuiltins::QVXBuiltinCreateFunctions();
  TQVXInstance* R = Functions[In.Byte() % Functions.size()]();
  Check(R != nullptr);
  Check(R->Init(R) == 1);
  constexpr int32_t Rates[] = {8000, 11025, 22050, 1, 7};
  const int32_t Rate = Rates[In.Byte() % 5];
  const int32_t Channels = In.Byte() % 4 + 1;
  constexpr int32_t Frames = 64;

  // A stored chunk of any length and content.
  int32_t Size32 = 0;
  R->GetChunk(R, nullptr, &Size32);
  std::vector<uint8_t> Chunk(static_cast<size_t>(Size32) + 4);
  int32_t Length = static_cast<int32_t>(In.Byte() % (Chunk.size() + 1));
  for (uint8_t& B : Chunk) B = In.Byte();
  R->SetChunk(R, Chunk.data(), &Length);
  // Parameters, mostly in range, and the host's configuration.
  const int32_t Count = R->GetNumParameters(R);
  for (int32_t I = In.Byte() % 8; I > 0; --I) {
    const int32_t Index = In.Byte() % (Count + 2) - 1;
    const float Value = (In.Byte() & 1) ? In.Float() : static_cast<float>(In.Byte()) / 255.0f;
    R->SetParameter(R, Index, std::isfinite(Value) ? Value : 0.5f);
  }
  R->SetSampleRate(R, Rate);
  R->SetBufferSize(R, Frames, Channels);
  R->SetTempo(R, In.Byte(), In.Byte() << 8);
  R->Reset(R);

  std::vector<std::vector<float>> Input(static_cast<size_t>(Channels), std::vector<float>(Frames));
  std::vector<std::vector<float>> Output(static_cast<size_t>(Channels), std::vector<float>(Frames));
  std::vector<float*> Ins, Outs;
  for (int32_t C = 0; C < Channels; ++C) {
    for (float& X : Input[static_cast<size_t>(C)]) X = static_cast<float>(static_cast<int8_t>(In.Byte())) / 64.0f;
    Ins.push_back(Input[static_cast<size_t>(C)].data());
    Outs.push_back(Output[static_cast<size_t>(C)].data());
  }
  for (int32_t Block = 0; Block < 3; ++Block) {
    TQVXEvent Event;
    Event.Status = In.Byte();
    Event.Data1 = In.Byte() & 0x7F;
    Event.Data2 = In.Byte() & 0x7F;
    if (R->GetFlags(R) & QVXFlagReceivesMIDI) R->ProcessEvent(R, &Event);
    R->Process(R, Ins.data(), Outs.data(), Frames, Channels);
  }
  // Texts of every parameter, one past the last included.
  for (int32_t I = 0; I <= Count; ++I) {
    int32_t TextLength = -1;
    R->GetParameterDisplay(R, I, nullptr, &TextLength);
    Check(TextLength >= 0 && TextLength < 256);
    std::vector<char> Text(static_cast<size_t>(TextLength) + 1);
    R->GetParameterDisplay(R, I, Text.data(), &TextLength);
    float V = 0.0f;
    R->GetParameter(R, I, &V);
  }
  R->Destroy(R);
  return 0;
}
