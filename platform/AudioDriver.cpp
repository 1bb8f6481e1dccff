// The list of installed low-latency audio drivers.
#include "platform/AudioDriver.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Platform {

// Keeps one process-wide list of audio drivers and makes driver objects from it. The list sits
// behind a mutex that listing, installing, removing and creating all take, and entries are matched
// by class ID without regard to case. Creation finds an entry's factory under the lock and runs it
// after the lock is gone. Two helpers shared by the drivers and a table of sample sizes complete
// it.
const char* const JackAudioDriverClassID = "{4A41434B-4F4D-4252-8000-4A41434B4F55}";

int32_t AudioSampleBytes(int32_t SampleType) {
  switch (SampleType) {
    case astInt16MSB:
    case astInt16LSB: return 2;
    case astInt24MSB:
    case astInt24LSB: return 3;
    case astFloat64MSB:
    case astFloat64LSB: return 8;
    case astInt32MSB:
    case astFloat32MSB:
    // These hold fewer significant bits but still fill a 32-bit container, so astInt32LSB24 takes
    // 4 bytes where the packed astInt24LSB takes 3.
    case astInt32MSB16:
    case astInt32MSB18:
    case astInt32MSB20:
    case astInt32MSB24:
    case astInt32LSB:
    case astFloat32LSB:
    case astInt32LSB16:
    case astInt32LSB18:
    case astInt32LSB20:
    case astInt32LSB24: return 4;
    default: return 0;
  }
}

void TAudioDriver::CopyText(char* Destination, const std::string& Text, size_t Room) {
  // Room must be at least 1, as one place is kept for the zero: with Room 32, a text of 40
  // characters is cut to 31.
  const size_t Length = std::min(Text.size(), Room - 1);
  std::memcpy(Destination, Text.data(), Length);
  Destination[Length] = 0;
}

int32_t TAudioDriver::OneClockSource(TAudioClockSource* Sources, int32_t& Count, const char* Name) {
  if (Count < 1) return AudioInvalidParameter;
  Sources[0] = TAudioClockSource{};
  Sources[0].IsCurrentSource = 1;
  CopyText(Sources[0].Name, Name, 32);
  Count = 1;
  return AudioOK;
}

namespace {

struct TDriverList {
  std::mutex Guard;
  std::vector<TAudioDriverEntry> Entries;

  TDriverList() {
    Entries.push_back({JackAudioDriverClassID, "JACK", "libjack", &NewJackAudioDriver});
  }
};

TDriverList& Drivers() {
  // Built on the first call, so the list is ready even for code that runs during static
  // initialisation.
  static TDriverList List;
  return List;
}

bool SameClass(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) == 0; }

} // namespace

std::vector<TAudioDriverEntry> ListAudioDrivers() {
  TDriverList& List = Drivers();
  std::lock_guard<std::mutex> Hold(List.Guard);
  return List.Entries;
}

void InstallAudioDriver(TAudioDriverEntry Entry) {
  TDriverList& List = Drivers();
  std::lock_guard<std::mutex> Hold(List.Guard);
  for (TAudioDriverEntry& E : List.Entries) {
    if (SameClass(E.ClassID, Entry.ClassID)) {
      // Replacing in place keeps the entry's position in the list.
      E = std::move(Entry);
      return;
    }
  }
  List.Entries.push_back(std::move(Entry));
}

void UninstallAudioDriver(const std::string& ClassID) {
  TDriverList& List = Drivers();
  std::lock_guard<std::mutex> Hold(List.Guard);
  std::erase_if(List.Entries, [&](const TAudioDriverEntry& E) { return SameClass(E.ClassID, ClassID); });
}

std::unique_ptr<TAudioDriver> CreateAudioDriver(const std::string& ClassID) {
  // The factory is copied out so that it runs without the mutex; it may then use the list itself
  // without a deadlock.
  std::function<std::unique_ptr<TAudioDriver>()> Create;
  {
    TDriverList& List = Drivers();
    std::lock_guard<std::mutex> Hold(List.Guard);
    for (const TAudioDriverEntry& E : List.Entries)
      if (SameClass(E.ClassID, ClassID)) Create = E.Create;
  }
  return Create ? Create() : nullptr;
}

} // namespace Platform
