// Tests of the QVX host: loading and refusing records, capability flags, the two-call texts, chunks, MIDI both ways, and the registry of built-in plugins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QVXTestPlugins.h"
#include "foundation/EngineUtils.h"
#include "foundation/QuvaStream.h"
#include "plugins/EngineQVX.h"
#include "plugins/EnginePluginList.h"
#include "song/EngineMIDIEvent.h"

namespace EngineQVXTest {

namespace {

using namespace QVXTestPlugins;

// The registry as the engine's start-up leaves it, emptied again at the end.
struct THostScope {
  THostScope() { EngineQVX::InitializeHost(); }
  // Runs even when a failed ASSERT leaves the test early, so the next test finds the host ended;
  // StartsOnceAndTheEndFreesTheRegistry depends on that.
  ~THostScope() { EngineQVX::DeinitializeHost(); }
};

std::string Bytes(TQuvaStream& S) { return S.GetAsString(); }

// Copies the value in the machine's own byte order: on a little-endian machine 4 becomes 04 00 00
// 00.
std::string Int32Bytes(int32_t V) {
  std::string Out(4, '\0');
  std::memcpy(Out.data(), &V, 4);
  return Out;
}

// A stream holding Bytes, positioned at its start.
void Fill(TQuvaStream& S, const std::string& Bytes) {
  S.Clear();
  S.SetAsString(Bytes);
  // LoadChunk reads from the current position, so a refilled stream has to go back to its start.
  S.Seek(0);
}

TEST(EngineQVXRegistry, ProbesEachFunctionAndFindsTheFirstRegistrationOfAnID) {
  THostScope Host;
  // Taken from the built-in list instead of a fixed number, so a new built-in does not break the
  // test; it is also the index of the first plugin registered below.
  const size_t Builtins = EngineQVX::BuiltinCreateFunctions().size();
  ASSERT_EQ(EngineQVX::Registry().size(), Builtins);
  EXPECT_TRUE(EngineQVX::RegisterPlugin(&CreateGain));
  EXPECT_TRUE(EngineQVX::RegisterPlugin(&CreateGainNeedsInput));
  // A second function under an ID already registered comes after it.
  TQVXCreateFunction SameID = [] { return CreateGain(); };
  // The lambda has its own address but returns CreateGain's record, so the lookup below can tell
  // which of the two entries it found.
  EXPECT_TRUE(EngineQVX::RegisterPlugin(SameID));
  // Nothing to register: nil, no record, a record with an empty routine slot.
  EXPECT_FALSE(EngineQVX::RegisterPlugin(nullptr));
  EXPECT_FALSE(EngineQVX::RegisterPlugin(&CreateNothing));
  EXPECT_FALSE(EngineQVX::RegisterPlugin(&CreateIncomplete));
  // Every probe was destroyed again (the incomplete record included).
  EXPECT_EQ(LiveInstances(), 0);

  const auto& R = EngineQVX::Registry();
  // Three registrations were accepted and three refused; the refused ones leave no entry behind.
  ASSERT_EQ(R.size(), Builtins + 3);
  const TEngineQVXListItem& Gain = *R[Builtins];
  EXPECT_EQ(Gain.CreateFunction, &CreateGain);
  EXPECT_EQ(Gain.Vendor, "Ombrivaster tests");
  EXPECT_EQ(Gain.Name, "Test Gain");
  EXPECT_EQ(Gain.Version, 3);
  EXPECT_EQ(Gain.UniqueID, GainID);
  EXPECT_TRUE(Gain.IsEffect);
  EXPECT_FALSE(Gain.IsInstrument);
  EXPECT_EQ(R[Builtins + 1]->UniqueID, NeedsInputID);

  // GainID now stands at Builtins and at Builtins + 2; the lookup has to return the earlier
  // function.
  EXPECT_EQ(EngineQVX::FindCreateFunction(GainID), &CreateGain);
  EXPECT_EQ(EngineQVX::FindCreateFunction(NeedsInputID), &CreateGainNeedsInput);
  EXPECT_EQ(EngineQVX::FindCreateFunction(QVXFourCC("NONE")), nullptr);
}

TEST(EngineQVXRegistry, StartsOnceAndTheEndFreesTheRegistry) {
  // Needs a process in which no earlier test left the host started.
  ASSERT_FALSE(EngineQVX::HostInitialized());
  EngineQVX::InitializeHost();
  EXPECT_TRUE(EngineQVX::HostInitialized());
  ASSERT_TRUE(EngineQVX::RegisterPlugin(&CreateGain));
  const size_t Count = EngineQVX::Registry().size();
  // A second start changes nothing; the registry keeps its entries.
  EngineQVX::InitializeHost();
  // Count includes the test's own plugin, so a second start that rebuilt the list from the
  // built-ins would come out one entry short.
  EXPECT_EQ(EngineQVX::Registry().size(), Count);
  EngineQVX::DeinitializeHost();
  EXPECT_FALSE(EngineQVX::HostInitialized());
  EXPECT_TRUE(EngineQVX::Registry().empty());
  EXPECT_EQ(EngineQVX::FindCreateFunction(GainID), nullptr);
  // The end without a start does nothing.
  EngineQVX::DeinitializeHost();
  EXPECT_FALSE(EngineQVX::HostInitialized());
  // The engine's start-up and shut-down services run the plugin hosts in
  // order (general, VST, QVX), this one included.
  EXPECT_EQ(EngineUtils::PluginHostHandlers.Initialize, &EnginePlugin::InitializeHosts);
  EXPECT_EQ(EngineUtils::PluginHostHandlers.Deinitialize, &EnginePlugin::DeinitializeHosts);
}

// ---------------------------------------------------------------------------
// Loading

TEST(EngineQVXHost, NothingToLoadLeavesTheHostUnloaded) {
  TEngineQVX Host;
  // Neither a create function nor a library was set, so there is no source for a record.
  EXPECT_FALSE(Host.Load());
  EXPECT_FALSE(Host.Loaded);
  EXPECT_EQ(Host.Instance, nullptr);
  EXPECT_EQ(Host.LibraryHandle, nullptr);
}

TEST(EngineQVXHost, RefusedRecordsLeaveTheHostUnloadedAndAreDestroyed) {
  const TQVXCreateFunction Refused[] = {&CreateNothing, &CreateFailingInit, &CreateIncomplete};
  for (TQVXCreateFunction Create : Refused) {
    TEngineQVX Host;
    Host.CreateFunction = Create;
    EXPECT_FALSE(Host.Load());
    EXPECT_FALSE(Host.Loaded);
    EXPECT_EQ(Host.Instance, nullptr);
    EXPECT_FALSE(Host.IsEffect);
    // Checked while Host still exists, so Load itself must have destroyed the record; the
    // destructor cannot have done it.
    EXPECT_EQ(LiveInstances(), 0);
  }
}

TEST(EngineQVXHost, CapabilityBitsBecomeTheFiveFlags) {
  struct TCase {
    int32_t Flags;
    bool Effect, Instrument, NeedsInput, WantsIdle, ReceivesMIDI;
  };
  // Each row gives the flag word and the expected answers. 5 = 1 + 4 is an effect that needs
  // input, 18 = 2 + 16 an instrument that receives MIDI, and 31 sets all five bits. 0x7FFFFFE0
  // sets only bits above those five, which must not turn any flag on.
  const TCase Cases[] = {
      {1, true, false, false, false, false},  {5, true, false, true, false, false},
      {18, false, true, false, false, true},  {8, false, false, false, true, false},
      {31, true, true, true, true, true},     {0x7FFFFFE0, false, false, false, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Flags);
    TEngineQVX Host;
    // Static because a create function is a plain pointer: its lambda cannot capture C, but it can
    // read a static. It must be set before Load, which takes the flags from it.
    static int32_t Answer = 0;
    Answer = C.Flags;
    Host.CreateFunction = [] {
      TQVXInstance* R = CreateGain();
      // Replaced before the record is returned, so Load already sees the new routine.
      R->GetFlags = [](TQVXInstance*) { return Answer; };
      return R;
    };
    ASSERT_TRUE(Host.Load());
    EXPECT_EQ(Host.IsEffect, C.Effect);
    EXPECT_EQ(Host.IsInstrument, C.Instrument);
    EXPECT_EQ(Host.NeedsInput, C.NeedsInput);
    EXPECT_EQ(Host.WantsIdle, C.WantsIdle);
    EXPECT_EQ(Host.ReceivesMIDI, C.ReceivesMIDI);
    EXPECT_EQ(Host.Instance->HostData, 0);
    // Load puts the callback into the record. HostData is 0 for every host here, so it cannot tell
    // hosts apart.
    EXPECT_EQ(Host.Instance->HostEvent, &EngineQVX::HostEventCallback);
    Host.Unload();
    // Unload must clear the flags too, or an unloaded host would still announce the old plugin's
    // abilities.
    EXPECT_FALSE(Host.Loaded || Host.IsEffect || Host.IsInstrument || Host.NeedsInput || Host.WantsIdle ||
                 Host.ReceivesMIDI);
  }
  EXPECT_EQ(LiveInstances(), 0);
}

// ---------------------------------------------------------------------------
// Texts and chunks

int32_t NameCalls = 0;

TEST(EngineQVXHost, TextsUseTwoCallsAndAnEmptyTextOnlyOne) {
  TEngineQVX Host;
  Host.CreateFunction = [] {
    TQVXInstance* R = CreateGain();
    R->GetName = [](TQVXInstance*, char* B, int32_t* L) {
      ++NameCalls;
      // Answers the length call, the one without a buffer, with 0. The host then has nothing to
      // fetch, and a needless second call would show in NameCalls.
      if (L != nullptr && B == nullptr) *L = 0;
    };
    return R;
  };
  ASSERT_TRUE(Host.Load());
  // Reset after Load, so that calls made while loading do not count.
  NameCalls = 0;
  EXPECT_EQ(Host.GetName(), "");
  EXPECT_EQ(NameCalls, 1);
  EXPECT_EQ(Host.GetVendor(), "Ombrivaster tests");
  EXPECT_EQ(Host.GetParameterName(0), "Gain");
  EXPECT_EQ(Host.GetParameterName(0, 2), "Ga"); // cut by the host's request
  EXPECT_EQ(Host.GetParameterLabel(0), "x2");
  EXPECT_EQ(Host.GetParameterLabel(1), "");
  EXPECT_EQ(Host.GetParameterDisplay(0), "100");
}

TEST(EngineQVXHost, ChunksAreStoredAsLengthAndBytes) {
  TEngineQVX Host;
  Host.CreateFunction = &CreateGain;
  ASSERT_TRUE(Host.Load());
  Host.Instance->SetParameter(Host.Instance, 0, 0.25f);
  TQuvaStream S;
  Host.SaveChunk(&S);
  const float Quarter = 0.25f;
  EXPECT_EQ(Bytes(S), Int32Bytes(4) + std::string(reinterpret_cast<const char*>(&Quarter), 4));

  // Loading it back into a fresh instance restores the parameter.
  TEngineQVX Other;
  Other.CreateFunction = &CreateGain;
  ASSERT_TRUE(Other.Load());
  S.Seek(0);
  EXPECT_TRUE(Other.LoadChunk(&S));
  // Four bytes of length and four of payload were consumed.
  EXPECT_EQ(S.GetPosition(), 8);
  float V = 0.0f;
  Other.Instance->GetParameter(Other.Instance, 0, &V);
  EXPECT_EQ(V, 0.25f);

  // Lengths that cannot be trusted are refused and reach no plugin.
  const float Half = 0.5f;
  // The payload is 0.5 while the parameter stands at 0.25, so a refused chunk that still reached
  // the plugin would show.
  const std::string Payload(reinterpret_cast<const char*>(&Half), 4);
  // In turn: a negative length, 5 with only 4 bytes left, the largest int32, and a stream of two
  // bytes that ends inside the length itself. The last needs an explicit size, since its text
  // contains a zero byte.
  for (const std::string& Stored : {Int32Bytes(-1) + Payload, Int32Bytes(5) + Payload,
                                    Int32Bytes(0x7FFFFFFF) + Payload, std::string("\x04\x00", 2)}) {
    Fill(S, Stored);
    EXPECT_FALSE(Other.LoadChunk(&S));
    Other.Instance->GetParameter(Other.Instance, 0, &V);
    EXPECT_EQ(V, 0.25f);
  }
  EXPECT_FALSE(Other.LoadChunk(nullptr));
  Other.SaveChunk(nullptr);

  // A plugin with an empty state block stores the four bytes of the length alone.
  Other.Instance->GetChunk = [](TQVXInstance*, void* B, int32_t* L) {
    if (B == nullptr) *L = 0;
  };
  // The stream still holds the last refused bytes, which would spoil the comparison.
  S.Clear();
  Other.SaveChunk(&S);
  EXPECT_EQ(Bytes(S), Int32Bytes(0));
}

// ---------------------------------------------------------------------------
// MIDI

const uint8_t* LentSysEx = nullptr;
// -1 means that ProcessEvent has not run yet.
int32_t LentLength = -1;

TEST(EngineQVXHost, EventsToThePluginLendTheirSysExBlock) {
  TEngineQVX Host;
  Host.CreateFunction = [] {
    TQVXInstance* R = CreateGain();
    R->GetFlags = [](TQVXInstance*) -> int32_t { return QVXFlagReceivesMIDI; };
    R->ProcessEvent = [](TQVXInstance*, TQVXEvent* E) {
      LentSysEx = E->SysExData;
      LentLength = E->SysExLength;
    };
    return R;
  };
  TEngineMIDIEvent Event;
  const uint8_t Data[] = {0xF0, 1, 2, 0xF7};
  Event.Status = 0xF0;
  Event.SetSysEx(Data, 4);
  Host.SendMIDIEvent(Event); // unloaded: nothing
  EXPECT_EQ(LentLength, -1);
  ASSERT_TRUE(Host.Load());
  Host.SendMIDIEvent(Event);
  // The same address as the event's own block: the plugin borrows it and gets no copy.
  EXPECT_EQ(LentSysEx, Event.SysExData.get());
  EXPECT_EQ(LentLength, 4);
}

// What one handler context has received. SysEx copies the bytes while the handler runs; Pointers
// are kept for comparing addresses only and must not be read through later.
struct TReceived {
  std::vector<int32_t> Times;
  std::vector<std::string> SysEx;
  std::vector<const uint8_t*> Pointers;
};

void Receive(void* Context, TEngineMIDIEvent* Event) {
  auto* R = static_cast<TReceived*>(Context);
  R->Times.push_back(Event->Time);
  // An event without a block adds an empty string whatever its SysExLength says, which keeps the
  // three lists the same length.
  R->SysEx.emplace_back(reinterpret_cast<const char*>(Event->SysExData.get()),
                        Event->SysExData ? size_t(Event->SysExLength) : 0);
  R->Pointers.push_back(Event->SysExData.get());
}

TEST(EngineQVXHost, EventsFromThePluginReachTheHandlerWithTheirOwnSysExCopy) {
  // Both hosts share the create function and the handler and differ only in context, so the lists
  // show which host an event was assigned to.
  TEngineQVX A, B;
  TReceived FromA, FromB;
  A.CreateFunction = B.CreateFunction = &CreateGain;
  A.OnMIDIEvent = B.OnMIDIEvent = &Receive;
  A.OnMIDIEventContext = &FromA;
  B.OnMIDIEventContext = &FromB;
  ASSERT_TRUE(A.Load());
  ASSERT_TRUE(B.Load());
  uint8_t Data[] = {0xF0, 0x7D, 0x01, 0xF7};
  TQVXEvent E;
  E.Time = 17;
  E.Status = 0xF0;
  E.SysExData = Data;
  E.SysExLength = 4;
  B.Instance->HostEvent(B.Instance, &E);
  std::memset(Data, 0xEE, sizeof(Data));
  ASSERT_EQ(FromB.Times.size(), 1u);
  EXPECT_TRUE(FromA.Times.empty());
  EXPECT_EQ(FromB.Times[0], 17);
  EXPECT_EQ(FromB.SysEx[0], std::string("\xF0\x7D\x01\xF7", 4));
  // A different address shows that the host passed on its own copy, not the plugin's buffer.
  EXPECT_NE(FromB.Pointers[0], Data);

  // No event, an unknown record, a host without a handler: nothing happens.
  EngineQVX::HostEventCallback(A.Instance, nullptr);
  TQVXInstance Stranger;
  // E is a valid event and both hosts have handlers, so only the unknown record can stop it.
  EngineQVX::HostEventCallback(&Stranger, &E);
  A.OnMIDIEvent = nullptr;
  EngineQVX::HostEventCallback(A.Instance, &E);
  // A note without SysEx arrives without a block.
  TQVXEvent Note;
  Note.Status = 0x90;
  B.Instance->HostEvent(B.Instance, &Note);
  EXPECT_TRUE(FromA.Times.empty());
  // Two events, the SysEx and the note: the stranger's event did not land here either.
  ASSERT_EQ(FromB.Times.size(), 2u);
  EXPECT_EQ(FromB.Pointers[1], nullptr);
}

TEST(EngineQVXHost, HostObjectsJoinAndLeaveTheInstanceList) {
  // Counted relative to the start, so hosts that exist elsewhere do not matter.
  const int32_t Before = EngineQVX::InstanceCount();
  {
    TEngineQVX A, B;
    // Construction alone joins the list; neither host was loaded.
    EXPECT_EQ(EngineQVX::InstanceCount(), Before + 2);
  }
  EXPECT_EQ(EngineQVX::InstanceCount(), Before);
}

} // namespace

}  // namespace EngineQVXTest
