// The module format recogniser: header tests of every module type the program reads, run by the file browsers' check threads.
#include "song/formats/FormatChecker.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/QuvaByteCursor.h"
#include "foundation/QuvaUtils.h"
#include "song/EngineTrack.h"
#include "song/formats/EngineFormat669.h"
#include "song/formats/EngineFormatMOD.h"
#include "song/formats/EngineFormatIT.h"
#include "song/formats/EngineFormatMTM.h"
#include "song/formats/EngineFormatOKT.h"
#include "song/formats/EngineFormatOXVF.h"
#include "song/formats/EngineFormatS3M.h"
#include "song/formats/EngineFormatSTM.h"
#include "song/formats/EngineFormatXM.h"
#include "song/formats/EngineLoad.h"

namespace FormatChecker {

namespace {

// What imported MIDI, IMF and DMF files become: the own type.
constexpr uint8_t KindOwn = ettOXV;

constexpr const char* ProgramName = "Ombrivaster";

struct TInfo {
  uint8_t Kind = 0;
  std::string FormatText;
  std::string Title;
};

// How deep the file at hand lies in archives and RIFF data chunks, and what
// unpacking the whole recognition may still do (shared by every level).
struct TNesting {
  int32_t Depth = 0;
  EngineLoad::TUnpackBudget& Budget;
};

void Recognise(TQuvaStream& Stream, TInfo& Info, TNesting Nesting);

// ---------------------------------------------------------------------------
// Reading: every block through the bounded cursor, which reads all of it or
// reports false and never positions a stream past its end (a memory stream
// would grow).

using QuvaBytes::GetBE16;
using QuvaBytes::GetBE32;
using QuvaBytes::GetLE16;
using QuvaBytes::GetLE32;

bool Is(const uint8_t* P, const char* Text) { return std::memcmp(P, Text, std::strlen(Text)) == 0; }

// The two ways of taking a text field: up to the first zero byte, or all of it.
std::string CutText(const uint8_t* P, size_t Count) {
  size_t Length = 0;
  while (Length < Count && P[Length] != 0) ++Length;
  return QuvaUtils::TrimRight(std::string(reinterpret_cast<const char*>(P), Length));
}
std::string FullText(const uint8_t* P, size_t Count) {
  return QuvaUtils::TrimRight(std::string(reinterpret_cast<const char*>(P), Count));
}

// ---------------------------------------------------------------------------
// Version texts

char Digit(uint32_t Nibble) { return static_cast<char>('0' + (Nibble & 15)); }

// "a.bc" from the nibbles 11..8, 7..4 and 3..0.
std::string VersionDigits(uint16_t Version) {
  return std::string{Digit(Version >> 8), '.', Digit(Version >> 4), Digit(Version)};
}

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t Year, int64_t Month, int64_t Day) {
  Year -= Month <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const int64_t YearOfEra = Year - Era * 400;
  const int64_t DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

std::string CivilText(int64_t Days) {
  Days += 719468;
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const int64_t DayOfEra = Days - Era * 146097;
  const int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
  const int64_t Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  const int64_t Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  const int64_t Year = YearOfEra + Era * 400 + (Month <= 2);
  char Text[32];
  std::snprintf(Text, sizeof Text, "%04lld-%02lld-%02lld", static_cast<long long>(Year),
                static_cast<long long>(Month), static_cast<long long>(Day));
  return Text;
}

// Schism Tracker's versions past 0.50 count days from 2009-10-31.
std::string SchismVersion(uint16_t Version) {
  const uint32_t Low = Version & 0xFFF;
  if (Low > 0x50) return CivilText(DaysFromCivil(2009, 10, 31) + (Low - 0x50));
  return VersionDigits(Version);
}

// ---------------------------------------------------------------------------
// The tests, in the order they run. Each fills Info and returns true on a
// match; otherwise it leaves Info empty.

bool CheckZIP(TQuvaStream& Stream, TInfo& Info, TNesting Nesting) {
  if (!DoCheckZIP.load(std::memory_order_relaxed) || Nesting.Depth >= MaxNestingDepth) return false;
  // The load dispatcher's walk: an archive of the own ZIP+XML format is left
  // alone, and the first entry recognised names the archive.
  return EngineLoad::WalkZIPEntries(
      Stream, Nesting.Budget,
      [&](TQuvaStream& Content) {
        TInfo Inner;
        Recognise(Content, Inner, TNesting{Nesting.Depth + 1, Nesting.Budget});
        if (Inner.Kind == 0) return false;
        Info = std::move(Inner);
        return true;
      },
      MaxHeaderBytes);
}

bool CheckRIFFMIDI(TQuvaStream& Stream, TInfo& Info, TNesting Nesting) {
  TQuvaByteCursor Cursor(Stream);
  uint8_t Header[12];
  if (!Cursor.ReadAt(0, Header, sizeof Header) || !Is(Header, "RIFF") || !Is(Header + 8, "RMID")) return false;
  if (Nesting.Depth >= MaxNestingDepth) return false;
  const int64_t RIFFLength = GetLE32(Header + 4);
  const int64_t Size = Cursor.Size();
  int64_t Position = 12;
  while (Position < Size && Position < RIFFLength) {
    uint8_t Chunk[8];
    if (!Cursor.ReadAt(Position, Chunk, sizeof Chunk)) break;
    Position += 8;
    const int64_t Length = GetLE32(Chunk + 4);
    if (Is(Chunk, "data")) {
      TQuvaStream Data;
      // The chunk's first bytes hold what the tests read.
      const int64_t Count = std::min({Length, Size - Position, MaxHeaderBytes});
      if (Count > 0 && Cursor.Seek(Position)) Data.CopyFrom(Cursor.PositionedStream(), static_cast<int32_t>(Count));
      TInfo Inner;
      Recognise(Data, Inner, TNesting{Nesting.Depth + 1, Nesting.Budget});
      if (Inner.Kind == 0) return false;
      Info = std::move(Inner);
      Info.FormatText = "RIFF " + Info.FormatText;
      return true;
    }
    Position += Length;
  }
  return false;
}

bool CheckMIDI(TQuvaStream& Stream, TInfo& Info, TNesting) {
  TInfo Found;
  if (!GetMIDIInfo(Stream, Found.FormatText, Found.Title)) return false;
  Found.Kind = KindOwn;
  Info = std::move(Found);
  return true;
}

bool CheckOwnFormat(TQuvaStream& Stream, TInfo& Info, TNesting) {
  TQuvaByteCursor Cursor(Stream);
  uint8_t Header[8];
  if (!Cursor.ReadAt(0, Header, sizeof Header) ||
      !(EngineFormatOXVF::ProbeHeader(Stream) || EngineFormatOXVM::ProbeHeader(Stream)))
    return false;
  const int64_t FileLength = GetLE32(Header + 4);
  const int64_t Size = Cursor.Size();
  // Every chunk moves the position on by at least its 8 header bytes.
  for (int64_t Position = 8; Position <= FileLength && Position + 8 <= Size;) {
    uint8_t Chunk[8];
    if (!Cursor.ReadAt(Position, Chunk, sizeof Chunk)) break;
    const int64_t Length = GetLE32(Chunk + 4);
    if (Is(Chunk, "NAME")) {
      TInfo Found{KindOwn, ProgramName, {}};
      uint8_t NameLength = 0;
      if (Length >= 1 && Cursor.ReadAt(Position + 8, &NameLength, 1) && NameLength > 0 &&
          1 + int64_t(NameLength) <= Length) {
        std::string Name(NameLength, '\0');
        if (Cursor.ReadAt(Position + 9, Name.data(), NameLength)) Found.Title = std::move(Name);
      }
      Info = std::move(Found);
      return true;
    }
    if (Is(Chunk, "DONE")) {
      Info = TInfo{KindOwn, ProgramName, {}};
      return true;
    }
    Position += 8 + Length;
  }
  return false;
}

// The tests of the formats with a fixed header read the block the header
// takes, then test it in one line of its own. A file too short for the block
// is not that format here, although some readers take a file by its magic
// alone and only then fail on the short header (the file
// malformed/load_it_truncated_header.it of the fixtures): neither loads it.

bool CheckIT(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[EngineFormatIT::TSongHeader::ByteSize];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!EngineFormatIT::ProbeHeader(Stream)) return false;
  Info = TInfo{ettIT, GetITTrackerText(Header, Stream), FullText(Header + 4, 26)};
  return true;
}

bool CheckXM(TQuvaStream& Stream, TInfo& Info, TNesting) {
  // The fixed song header only: a small song keeps just its used order
  // entries, so a whole file can be shorter than a full order table (as the
  // test "XM with a short order table" of FormatCheckerTest shows).
  EngineFormatXM::TSongHeader Header;
  if (!TQuvaByteCursor(Stream).ReadRecordAt(0, Header) || !EngineFormatXM::ProbeHeader(Stream)) return false;
  Info = TInfo{ettXM, CutText(Header.Tracker, sizeof Header.Tracker), CutText(Header.Name, sizeof Header.Name)};
  return true;
}

// The S3M reader's own test: besides "SCRM" and file type 16 it refuses a
// header whose counts it would not read (241 patterns and more), and so does
// the recogniser.
bool CheckS3M(TQuvaStream& Stream, TInfo& Info, TNesting) {
  EngineFormatS3M::TS3MHeader Header;
  if (!EngineFormatS3M::ProbeHeader(Stream, Header)) return false;
  Info = TInfo{ettS3M, GetS3MTrackerText(Header.Version), CutText(Header.Name.data(), Header.Name.size())};
  return true;
}

bool CheckSTM(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[1168];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!EngineFormatSTM::ProbeHeader(Stream)) return false;
  Info = TInfo{ettSTM, "Scream Tracker " + std::to_string(Header[31]) + "." + std::to_string(Header[30]),
               FullText(Header, 20)};
  return true;
}

bool CheckMTM(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[66];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!EngineFormatMTM::ProbeHeader(Stream)) return false;
  Info = TInfo{ettMTM,
               "MultiTracker Module " + std::to_string(Header[3] >> 4) + "." + std::to_string(Header[3] & 15),
               FullText(Header + 4, 20)};
  return true;
}

bool CheckIMF(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[832];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!Is(Header + 60, "IM10")) return false;
  Info = TInfo{KindOwn, "Imago Orpheus", FullText(Header, 32)};
  return true;
}

bool CheckDMF(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[66];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!Is(Header, "DDMF") || Header[4] < 1 || Header[4] > 15) return false;
  Info = TInfo{KindOwn, Is(Header + 5, "XTRACKER") ? std::string("X-Tracker") : FullText(Header + 5, 8),
               FullText(Header + 13, 30)};
  return true;
}

bool CheckMT2(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[382];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!Is(Header, "MT20")) return false;
  const uint16_t Version = GetLE16(Header + 8);
  Info = TInfo{ettMT2, "MadTracker " + std::to_string(Version >> 8) + "." + std::to_string(Version & 0xFF),
               FullText(Header + 42, 64)};
  return true;
}

bool CheckOKT(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[8];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!EngineFormatOKT::ProbeHeader(Stream)) return false;
  Info = TInfo{ettOKT, "Oktalyzer", {}};
  return true;
}

bool Check669(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[497];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  if (!EngineFormat669::ProbeHeader(Stream)) return false;
  Info = TInfo{ett669, Is(Header, "if") ? "669 Composer Module" : "Extended 669 Composer Module",
               FullText(Header + 2, 108)};
  return true;
}

using EngineFormatMOD::ProbeLayout;

// The MOD reader refuses a file whose bytes 1080 and 1081 are "PP" (packed
// data) in both forms; so does the recogniser, which names what would load.
bool IsPacked(TQuvaStream& Stream) {
  uint8_t Id[2];
  return TQuvaByteCursor(Stream).ReadAt(1080, Id, 2) && Id[0] == 'P' && Id[1] == 'P';
}

// Text and channel count that the id at 1080 stands for; 0 channels for none.
int32_t ModuleId(const uint8_t* Id, std::string& Text) {
  const auto C = [](uint8_t Ch) { return int32_t(Ch) - 48; };
  const std::string Chars(reinterpret_cast<const char*>(Id), 4);
  struct TFixed {
    const char* Id;
    const char* Text;
    int32_t Channels;
  };
  static constexpr TFixed Fixed[] = {
      {"M.K.", "Amiga-ProTracker", 4},   {"N.T.", "Amiga-NoiseTracker", 4},
      {"M!K!", "Amiga-ProTracker", 4},   {"M&K!", "Amiga-ProTracker", 4},
      {"CD81", "Octalyser", 8},          {"OCTA", "Octalyser", 8},
      {"OKTA", "Octalyser", 8},          {"WOW!", "Mod's Gave/Grave Composer", 8},
  };
  for (const TFixed& F : Fixed)
    if (Is(Id, F.Id)) {
      Text = F.Text;
      return F.Channels;
    }
  if (Is(Id, "TDZ") || Is(Id, "EXO")) {
    Text = Chars.substr(3, 1) + " Channel Amiga Module";
    return C(Id[3]);
  }
  if (Is(Id, "FLT")) {
    Text = Chars.substr(3, 1) + " Channel StarTrekker";
    return C(Id[3]);
  }
  if (Is(Id + 1, "CHN")) {
    Text = Chars.substr(0, 1) + " Channel Amiga Module";
    return C(Id[0]);
  }
  if (Is(Id + 2, "CH") || Is(Id + 2, "CN")) {
    Text = Chars.substr(0, 2) + (Id[3] == 'H' ? " Channel Amiga Module" : " Channel TakeTracker");
    return C(Id[0]) * 10 + C(Id[1]);
  }
  if (Is(Id, "EX")) {
    Text = Chars.substr(2, 2) + " Channel Amiga Module";
    return C(Id[2]) * 10 + C(Id[3]);
  }
  return 0;
}

// The size rules are the MOD reader's own (EngineFormatMOD::ProbeLayout): the
// file must end exactly where its patterns and samples end.
bool CheckMODWithId(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[EngineFormatMOD::HeaderSize31];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  std::string Text;
  if (ModuleId(Header + EngineFormatMOD::IdOffset, Text) <= 0) return false;
  EngineFormatMOD::TMODLayout Layout;
  if (IsPacked(Stream) || !ProbeLayout(Header, sizeof Header, Stream.GetSize(), Layout) || !Layout.HasId) return false;
  if (Layout.EightChannelSize) Text = "Mod's Gave/Grave Composer";
  Info = TInfo{ettMOD, Text, CutText(Header, 20)};
  return true;
}

bool CheckMODWithoutId(TQuvaStream& Stream, TInfo& Info, TNesting) {
  uint8_t Header[EngineFormatMOD::HeaderSize15];
  if (!TQuvaByteCursor(Stream).ReadAt(0, Header, sizeof Header)) return false;
  // Given only the 600 bytes of the old form, the probe tests that form alone.
  EngineFormatMOD::TMODLayout Layout;
  if (IsPacked(Stream) || !ProbeLayout(Header, sizeof Header, Stream.GetSize(), Layout)) return false;
  Info = TInfo{ettMOD, "15 Instrument Amiga Module", CutText(Header, 20)};
  return true;
}

// The form with an id at 1080 first; a file that fails it may still be one
// of the old form.
bool CheckMOD(TQuvaStream& Stream, TInfo& Info, TNesting Nesting) {
  return CheckMODWithId(Stream, Info, Nesting) || CheckMODWithoutId(Stream, Info, Nesting);
}

// The test of each reader slot's format, run in the order of
// EngineLoad::RecogniserOrder (see EngineLoad::ModuleFormatTable); where two
// formats' magic bytes can both match, the earlier test wins: XM before S3M
// (an XM's tracker name can hold "SCRM" at 44), S3M before STM (both have
// byte 28 = 26; byte 29 differs), 669 before MOD (a MOD named "if..." or
// "JN..." passes the 669 test), and every test before MOD's, whose form has no
// magic at its start.
using TCheck = bool (*)(TQuvaStream&, TInfo&, TNesting);
using namespace EngineLoad;
constexpr std::array<TCheck, mrsCount> SlotChecks = [] {
  std::array<TCheck, mrsCount> Checks{};
  Checks[mrsRMID] = CheckRIFFMIDI;
  Checks[mrsMIDI] = CheckMIDI;
  Checks[mrsOXVF] = CheckOwnFormat; // both magics, "OXVF" and "OXVM"
  Checks[mrsDMF] = CheckDMF;
  Checks[mrsIMF] = CheckIMF;
  Checks[mrsMT2] = CheckMT2;
  Checks[mrsIT] = CheckIT;
  Checks[mrsXM] = CheckXM;
  Checks[mrsS3M] = CheckS3M;
  Checks[mrsOKT] = CheckOKT;
  Checks[mrsMTM] = CheckMTM;
  Checks[mrsSTM] = CheckSTM;
  Checks[mrs669] = Check669;
  Checks[mrsMOD] = CheckMOD;
  return Checks;
}();
constexpr auto CheckOrder = RecogniserOrder();
static_assert([] {
  for (const TModuleReaderSlot Slot : CheckOrder)
    if (!SlotChecks[Slot]) return false;
  return true;
}(), "every step of the recogniser has its test");

void Recognise(TQuvaStream& Stream, TInfo& Info, TNesting Nesting) {
  Info = TInfo{};
  try {
    // A stream of 30 bytes or less is never named, whatever it holds: the
    // browsers' rule of their own, kept although the loader may take such a
    // file (the case "OKT cut to 30 bytes" of RecogniserAgreementTest).
    if (Stream.GetSize() <= 30) return;
    // Archives first, as the load dispatcher opens them first.
    if (CheckZIP(Stream, Info, Nesting)) return;
    for (const TModuleReaderSlot Slot : CheckOrder)
      if (SlotChecks[Slot](Stream, Info, Nesting)) return;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Nothing matched, or memory ran out on the way: unrecognised.
  Info = TInfo{};
}

// One track of a MIDI file: the first track name becomes the title.
void WalkMIDITrack(const uint8_t* Track, int64_t Size, std::string& Title) {
  int64_t P = 0;
  uint8_t Status = 0;
  const auto Skip = [&](int64_t Count) { P += std::min(Count, Size - P); };
  while (P < Size) {
    ReadVarLen(Track, Size, P); // delta time; takes at least one byte
    if (P >= Size) return;
    const uint8_t Byte = Track[P++];
    if (Byte & 0x80)
      Status = Byte;
    else
      --P; // the previous status repeats and this byte is its data
    if (Status >= 0x80 && Status < 0xF0) {
      Skip(Status >= 0xC0 && Status < 0xE0 ? 1 : 2);
    } else if (Status == 0xF0 || Status == 0xF7) {
      Skip(ReadVarLen(Track, Size, P));
    } else if (Status == 0xF2) {
      Skip(2);
    } else if (Status == 0xF1 || Status == 0xF3) {
      Skip(1);
    } else if (Status == 0xFF) {
      if (P >= Size) return;
      const uint8_t Type = Track[P++];
      const int64_t Length = ReadVarLen(Track, Size, P);
      if (Type == 0x2F) return;
      if (Type == 0x51) {
        Skip(3);
      } else if (Type == 3 && Title.empty()) {
        const int64_t Count = std::min(Length, Size - P);
        Title.assign(reinterpret_cast<const char*>(Track + P), static_cast<size_t>(Count));
        if (!Title.empty() && Title.back() == '\0') Title.pop_back();
        return;
      } else {
        Skip(Length);
      }
    }
  }
}

} // namespace

uint32_t ReadVarLen(const uint8_t* Track, int64_t Size, int64_t& Position) {
  uint32_t Value = 0;
  while (Position >= 0 && Position < Size) {
    const uint8_t Byte = Track[Position++];
    Value = (Value << 7) | (Byte & 0x7F);
    if (!(Byte & 0x80)) break;
  }
  return Value;
}

bool GetMIDIInfo(TQuvaStream& Stream, std::string& FormatText, std::string& Title) {
  uint8_t Header[14];
  TQuvaByteCursor Cursor(Stream);
  if (!Cursor.ReadAt(0, Header, sizeof Header) || !Is(Header, "MThd")) return false;
  const uint16_t Format = GetBE16(Header + 8);
  const uint16_t Tracks = GetBE16(Header + 10);
  const uint16_t Division = GetBE16(Header + 12);
  // SMPTE timing: frames per second (negated in the high byte) x ticks per frame.
  const uint32_t Ticks = (Division & 0x8000) ? (256u - (Division >> 8)) * (Division & 0xFFu) : Division;
  FormatText = "MIDI " + std::to_string(Format) + " - " + std::to_string(Ticks) + " PPQN";

  const int64_t Size = Stream.GetSize();
  int64_t Position = 14;
  std::vector<uint8_t> Track;
  for (uint32_t I = 0; I < Tracks; ++I) {
    uint8_t Chunk[8];
    if (!Cursor.ReadAt(Position, Chunk, sizeof Chunk)) break;
    Position += 8;
    if (!Is(Chunk, "MTrk")) continue; // the next header follows right behind this one
    // A track that runs past the end of the file is walked over what is there;
    // once a title is known, the tracks are only stepped over.
    const int64_t Length = std::min<int64_t>(GetBE32(Chunk + 4), Size - Position);
    if (Title.empty()) {
      const int64_t Searched = std::min(Length, MaxHeaderBytes);
      Track.resize(static_cast<size_t>(Searched));
      if (!Cursor.ReadAt(Position, Track.data(), Searched)) break;
      WalkMIDITrack(Track.data(), Searched, Title);
    }
    Position += Length;
  }
  return true;
}

std::string GetITTrackerText(const uint8_t* Bytes, TQuvaStream& Stream) {
  EngineFormatIT::TSongHeader H;
  H.FromBytes(Bytes);
  const uint16_t Cwt = H.Version;
  const uint16_t Cmwt = H.Compatible;
  const auto Signed = [&](const char* Text) { return std::memcmp(Bytes + 60, Text, 4) == 0; };

  switch (Cwt >> 12) {
  case 0: {
    if (Cmwt == 0x0214 && Cwt == 0x0200 && H.Flags == 9 && H.Special == 0 && H.HighlightBeat == 0 &&
        H.HighlightMeasure == 0 && H.InstrumentNumber == 0 && H.PatternNumber + 1 == H.OrderNumber &&
        H.GlobalVolume == 128 && H.MixingVolume == 100 && H.Speed == 1 && H.Separation == 128 &&
        H.PitchWheelDepth == 0 && H.MessageLength == 0 && H.MessageOffset == 0 && H.Reserved == 0)
      return "OpenSPC conversion";
    if (Cmwt == 0x0888 || Cwt == 0x0888) return "OpenMPT 1.17+";
    if (Cmwt == 0x0217 && Cwt == 0x0200 && H.Reserved == 0) return "MPT 1.09 - 1.16 / OMPT compat.";
    if (Cmwt == 0x0214 && Cwt == 0x0202 && H.Reserved == 0) return "ModPlug Tracker 1.00a5";
    if (Cmwt == 0x0214 && Cwt == 0x0200 && H.Reserved == 0) return "ModPlug Tracker b3.3 - 1.07";
    if (Cmwt == 0x0214 && Cwt == 0x0214 && Signed("CHBI")) return "ChibiTracker";
    if (Cmwt == 0x0214 && Cwt == 0x0214 && H.Reserved == 0 && (H.Special & 3) == 0) return "CheeseTracker";

    std::string Text = "Impulse Tracker";
    if (Cmwt >= 0x0214) {
      // The offset table of the samples, as far as the file holds it.
      const int64_t TableAt = EngineFormatIT::TSongHeader::ByteSize + int64_t(H.OrderNumber) + 4 * int64_t(H.InstrumentNumber);
      const int64_t Entries = std::clamp<int64_t>((Stream.GetSize() - TableAt) / 4, 0, H.SampleNumber);
      std::vector<uint8_t> Table(static_cast<size_t>(Entries) * 4);
      TQuvaByteCursor Cursor(Stream);
      if (Cursor.ReadAt(TableAt, Table.data(), Entries * 4)) {
        for (int64_t I = 0; I < Entries; ++I) {
          const uint32_t Offset = GetLE32(Table.data() + 4 * I);
          EngineFormatIT::TSampleHeader Sample;
          if (Offset == 0 || !Cursor.ReadRecordAt(Offset, Sample)) continue;
          if (Is(Sample.Magic, EngineFormatIT::TSampleHeader::MagicText) &&
              (Sample.Flags & EngineFormatIT::TSampleHeader::FlagCompressed)) {
            Text = "Sample Packed IT";
            break;
          }
        }
      }
    }
    if (Cmwt >= 0x0215) return Text + " 2.15";
    if (Cwt >= 0x0215) return Text + " 2.14p" + Digit(static_cast<uint32_t>(Cwt - 0x0214));
    return Text + " " + VersionDigits(Cwt);
  }
  case 1:
    return "Schism Tracker " + SchismVersion(Cwt) + " (IT)";
  case 5:
    return "OpenMPT " + VersionDigits(Cwt) + (Signed("OMPT") ? "" : " (compat.)") + " (IT)";
  case 6:
    return std::string(ProgramName) + " (IT)";
  default:
    return "Unknown tracker (IT)";
  }
}

std::string GetS3MTrackerText(uint16_t V) {
  switch (V >> 12) {
  case 1:
    return "Scream Tracker " + VersionDigits(V);
  case 2:
    return "Imago Orpheus " + VersionDigits(V) + " (S3M)";
  case 3:
    if (V <= 0x3214) return "Impulse Tracker " + VersionDigits(V) + " (S3M)";
    return std::string("Impulse Tracker 2.14p") + Digit(static_cast<uint32_t>(V - 0x3214)) + " (S3M)";
  case 4:
    if (V == 0x4100) return std::string(ProgramName) + " (S3M)";
    return "Schism Tracker " + SchismVersion(V) + " (S3M)";
  case 5:
    return "OpenMPT " + VersionDigits(V) + " (S3M)";
  case 6:
    return std::string(ProgramName) + " (S3M)";
  default: // 0, and 7 and above
    return "Scream Tracker 3.xx";
  }
}

void GetModuleInfo(TQuvaStream& Stream, uint8_t& Kind, std::string& FormatText, std::string& Title) {
  EngineLoad::TUnpackBudget Budget;
  GetModuleInfo(Stream, Kind, FormatText, Title, Budget);
}

void GetModuleInfo(TQuvaStream& Stream, uint8_t& Kind, std::string& FormatText, std::string& Title,
                   EngineLoad::TUnpackBudget& Budget) {
  TInfo Info;
  Recognise(Stream, Info, TNesting{0, Budget});
  Kind = Info.Kind;
  FormatText = std::move(Info.FormatText);
  Title = std::move(Info.Title);
}

} // namespace FormatChecker
