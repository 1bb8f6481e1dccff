// Small plugins of the program's own interface, compiled into the tests.
#include "QVXTestPlugins.h"

#include <cstring>
#include <string>

namespace QVXTestPlugins {
namespace {

// Builds plugin records and counts the living ones. The Create functions that return a record go
// through Make, which allocates the record and a TState, links them through Data and fills in the
// routines. Those routines capture nothing, so they reach their own state through StateOf. Make
// raises Live and the record's Destroy lowers it, so the count returns to zero only when each
// record is released through Destroy.
int32_t Live = 0;

struct TState {
  float Gain = 0.5f; // the chunk
  int32_t ID = GainID;
  int32_t Flags = QVXFlagEffect;
  bool InitResult = true;
};

TState& StateOf(TQVXInstance* Self) { return *static_cast<TState*>(Self->Data); }

// Serves a two-step exchange: a call without a buffer stores the size in Length, and a second call
// copies that many bytes. No terminating zero is written.
void AnswerText(const std::string& Text, char* Buffer, int32_t* Length) {
  if (Length == nullptr) return;
  if (Buffer == nullptr) {
    *Length = static_cast<int32_t>(Text.size());
    return;
  }
  // A length above the text's size copies nothing and leaves the buffer as it was: "Test Gain"
  // answers 9, and a request for 10 is ignored.
  if (*Length > 0 && static_cast<size_t>(*Length) <= Text.size()) std::memcpy(Buffer, Text.data(), size_t(*Length));
}

TQVXInstance* Make(int32_t ID, int32_t Flags, bool InitResult) {
  auto* Self = new TQVXInstance;
  auto* State = new TState;
  State->ID = ID;
  State->Flags = Flags;
  State->InitResult = InitResult;
  Self->Data = State;
  ++Live;
  // The state goes first because its address is read from the record.
  Self->Destroy = [](TQVXInstance* S) {
    --Live;
    delete static_cast<TState*>(S->Data);
    delete S;
  };
  Self->Init = [](TQVXInstance* S) -> int32_t { return StateOf(S).InitResult ? 1 : 0; };
  Self->Reset = [](TQVXInstance*) {};
  Self->GetVendor = [](TQVXInstance*, char* B, int32_t* L) { AnswerText("Ombrivaster tests", B, L); };
  Self->GetName = [](TQVXInstance*, char* B, int32_t* L) { AnswerText("Test Gain", B, L); };
  Self->GetVersion = [](TQVXInstance*) -> int32_t { return 3; };
  Self->GetUniqueID = [](TQVXInstance* S) { return StateOf(S).ID; };
  Self->GetFlags = [](TQVXInstance* S) { return StateOf(S).Flags; };
  Self->GetNumParameters = [](TQVXInstance*) -> int32_t { return 1; };
  Self->GetParameterName = [](TQVXInstance*, int32_t I, char* B, int32_t* L) { AnswerText(I == 0 ? "Gain" : "", B, L); };
  Self->GetParameterLabel = [](TQVXInstance*, int32_t I, char* B, int32_t* L) { AnswerText(I == 0 ? "x2" : "", B, L); };
  Self->GetParameterRange = [](TQVXInstance*, int32_t I, int32_t* Min, int32_t* Max) {
    // Another index leaves Min and Max as the caller set them.
    if (I != 0) return;
    *Min = 0;
    *Max = 200;
  };
  Self->GetParameterDisplay = [](TQVXInstance* S, int32_t I, char* B, int32_t* L) {
    // The cast drops the fraction: a Gain of 0.5 shows "100", 0.999 (199.8) shows "199".
    AnswerText(I == 0 ? std::to_string(static_cast<int32_t>(StateOf(S).Gain * 200.0f)) : "", B, L);
  };
  Self->GetParameter = [](TQVXInstance* S, int32_t I, float* V) {
    if (V != nullptr) *V = I == 0 ? StateOf(S).Gain : 0.0f;
  };
  Self->SetParameter = [](TQVXInstance* S, int32_t I, float V) {
    if (I == 0) StateOf(S).Gain = V;
  };
  Self->GetChunk = [](TQVXInstance* S, void* B, int32_t* L) {
    if (L == nullptr) return;
    if (B == nullptr) *L = 4;
    else if (*L > 0 && *L <= 4) std::memcpy(B, &StateOf(S).Gain, size_t(*L));
  };
  Self->SetChunk = [](TQVXInstance* S, void* B, int32_t* L) {
    // The bound of 4 keeps the copy inside Gain; a shorter length replaces only the float's first
    // bytes.
    if (L != nullptr && B != nullptr && *L > 0 && *L <= 4) std::memcpy(&StateOf(S).Gain, B, size_t(*L));
  };
  Self->SetTempo = [](TQVXInstance*, int32_t, int32_t) {};
  Self->SetSampleRate = [](TQVXInstance*, int32_t) {};
  Self->SetBufferSize = [](TQVXInstance*, int32_t, int32_t) {};
  Self->Idle = [](TQVXInstance*) {};
  Self->Process = [](TQVXInstance* S, float** In, float** Out, int32_t Frames, int32_t Channels) {
    if (ProcessedBlocks != nullptr) ProcessedBlocks->push_back(Frames);
    // Read once per block, so one gain holds for all its frames.
    const float Factor = 2.0f * StateOf(S).Gain;
    for (int32_t C = 0; C < Channels; ++C)
      for (int32_t I = 0; I < Frames; ++I) Out[C][I] = In[C][I] * Factor;
  };
  Self->ProcessEvent = [](TQVXInstance*, TQVXEvent*) {};
  return Self;
}

} // namespace

TQVXInstance* CreateGain() { return Make(GainID, QVXFlagEffect, true); }
TQVXInstance* CreateGainNeedsInput() { return Make(NeedsInputID, QVXFlagEffect | QVXFlagNeedsInput, true); }
TQVXInstance* CreateNothing() { return nullptr; }
TQVXInstance* CreateFailingInit() { return Make(QVXFourCC("TGFI"), QVXFlagEffect, false); }
TQVXInstance* CreateIncomplete() {
  TQVXInstance* Self = Make(QVXFourCC("TGNP"), QVXFlagEffect, true);
  // Cleared after Make, so Destroy still works and the record counts as live until then.
  Self->Process = nullptr;
  return Self;
}

int32_t LiveInstances() { return Live; }

} // namespace QVXTestPlugins
