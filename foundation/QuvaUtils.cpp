// The library's base routines on texts, numbers, byte order, memory, file names and directories.
#include "foundation/QuvaUtils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace QuvaUtils {

namespace {

inline bool IsTrimmed(char C) { return static_cast<uint8_t>(C) < 33; }

inline bool IsSeparator(char C) { return C == '\\' || C == '/' || C == ':'; }

constexpr int32_t kMaxPadWidth = 4096;

} // namespace

// ---------------------------------------------------------------------------
// Trimming and case

std::string Trim(const std::string& S) { return TrimLeft(TrimRight(S)); }

std::string TrimLeft(const std::string& S) {
  size_t First = 0;
  while (First < S.size() && IsTrimmed(S[First])) ++First;
  return S.substr(First);
}

std::string TrimRight(const std::string& S) {
  size_t End = S.size();
  while (End > 0 && IsTrimmed(S[End - 1])) --End;
  return S.substr(0, End);
}

char UpCase(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

std::string UpperCase(const std::string& S) {
  std::string Result(S);
  for (char& C : Result) C = UpCase(C);
  return Result;
}

std::string LowerCase(const std::string& S) {
  std::string Result(S);
  for (char& C : Result)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Result;
}

// ---------------------------------------------------------------------------
// Replacing

bool ReplaceFirst(std::string& S, const std::string& Find, const std::string& Replacement) {
  // A replacement that holds the searched text would let ReplaceAll run for ever.
  if (Find.empty() || Replacement.find(Find) != std::string::npos) return false;
  const size_t At = S.find(Find);
  if (At == std::string::npos) return false;
  S.replace(At, Find.size(), Replacement);
  return true;
}

bool ReplaceAll(std::string& S, const std::string& Find, const std::string& Replacement) {
  if (Find.empty() || Replacement.find(Find) != std::string::npos) return false;
  // Every replacement restarts the search from the front; a new occurrence can only
  // begin within Find.size() - 1 bytes before the last replaced one, so searching
  // from there finds the same first occurrence. Some rules make the text grow
  // exponentially (a leading run of 'b' with "ba" -> "aab"); stop once it is far
  // longer than a single pass over the original could make it.
  const size_t OnePass = S.size() + (S.size() / Find.size() + 1) * Replacement.size();
  const size_t MaxLength = OnePass * 4 + 65536;
  bool Replaced = false;
  size_t From = 0;
  for (;;) {
    const size_t At = S.find(Find, From);
    if (At == std::string::npos) break;
    if (S.size() - Find.size() + Replacement.size() > MaxLength) break;
    S.replace(At, Find.size(), Replacement);
    Replaced = true;
    From = At >= Find.size() - 1 ? At - (Find.size() - 1) : 0;
  }
  return Replaced;
}

// ---------------------------------------------------------------------------
// Wildcards

namespace {

// Matches the single mask element at M against the text byte C (0 = end of text).
// Returns false when it does not match or the element is malformed; on success
// Next points past the element.
bool MatchElement(const uint8_t* M, uint8_t C, const uint8_t*& Next) {
  if (*M == '?') {
    Next = M + 1;
    return C != 0;
  }
  if (*M != '[') {
    Next = M + 1;
    return C == *M && C != 0;
  }
  const uint8_t* P = M + 1;
  if (*P == 0 || *P == '[' || *P == ']') return false;
  bool Negate = false;
  if (*P == '^') {
    Negate = true;
    ++P;
  }
  bool InSet = false;
  while (*P != ']') {
    if (*P == 0) return false; // not closed
    const uint8_t Low = *P;
    if (P[1] == '-') {
      if (P[2] == 0) return false; // the range's upper end lies beyond the mask
      const uint8_t High = P[2];
      if (C >= Low && C <= High) InSet = true;
      P += 3;
    } else {
      if (C == Low) InSet = true;
      ++P;
    }
  }
  Next = P + 1;
  if (C == 0) return false; // a set needs a character, negated or not
  return Negate ? !InSet : InSet;
}

} // namespace

bool WildcardMatch(const char* Text, const char* Mask) {
  // Every element but '*' consumes exactly one byte, so backtracking to the most
  // recent '*' alone gives the same answer as trying every split recursively, in
  // time bounded by the product of the lengths and without deep recursion.
  const uint8_t* T = reinterpret_cast<const uint8_t*>(Text ? Text : "");
  const uint8_t* M = reinterpret_cast<const uint8_t*>(Mask ? Mask : "");
  const uint8_t* StarMask = nullptr;
  const uint8_t* StarText = nullptr;
  for (;;) {
    if (*M == '*') {
      while (*M == '*') ++M;
      if (*M == 0) return true;
      StarMask = M;
      StarText = T;
      continue;
    }
    const uint8_t* Next = nullptr;
    if (*M == 0) {
      if (*T == 0) return true;
    } else if (MatchElement(M, *T, Next)) {
      ++T;
      M = Next;
      continue;
    }
    // Mismatch: let the last '*' swallow one more byte of the text.
    if (StarMask == nullptr || *StarText == 0) return false;
    ++StarText;
    T = StarText;
    M = StarMask;
  }
}

bool WildcardMatch(const std::string& Text, const std::string& Mask) {
  return WildcardMatch(Text.c_str(), Mask.c_str());
}

// ---------------------------------------------------------------------------
// Numbers to text and back

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::string IntToStrZeroPad(int32_t Value, int32_t Width) {
  const bool Negative = Value < 0;
  const uint32_t Magnitude = Negative ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
  std::string Digits = std::to_string(Magnitude);
  const size_t Want = static_cast<size_t>(std::clamp<int32_t>(Width, 0, kMaxPadWidth));
  const size_t Have = Digits.size() + (Negative ? 1 : 0);
  if (Have < Want) Digits.insert(0, Want - Have, '0');
  return Negative ? "-" + Digits : Digits;
}

int32_t StrToIntZero(const std::string& S) {
  const char* P = S.c_str();
  const char* End = P + S.size();
  while (P < End && *P == ' ') ++P;
  bool Negative = false;
  if (P < End && (*P == '+' || *P == '-')) {
    Negative = *P == '-';
    ++P;
  }
  bool Hex = false;
  if (P < End && *P == '$') {
    Hex = true;
    ++P;
  } else if (P < End && (*P == 'x' || *P == 'X')) {
    Hex = true;
    ++P;
  } else if (End - P >= 2 && P[0] == '0' && (P[1] == 'x' || P[1] == 'X')) {
    Hex = true;
    P += 2;
  }
  if (P == End) return 0; // no digits
  uint64_t Value = 0;
  for (; P < End; ++P) {
    int Digit;
    const char C = *P;
    if (C >= '0' && C <= '9') {
      Digit = C - '0';
    } else if (Hex && C >= 'A' && C <= 'F') {
      Digit = C - 'A' + 10;
    } else if (Hex && C >= 'a' && C <= 'f') {
      Digit = C - 'a' + 10;
    } else {
      return 0;
    }
    Value = Value * (Hex ? 16u : 10u) + static_cast<uint64_t>(Digit);
    if (Value > 0xFFFFFFFFull) return 0; // stays far below 64-bit overflow
  }
  if (Hex) {
    // Up to 32 bits taken as the bit pattern; a sign negates it in 32 bits.
    uint32_t Bits = static_cast<uint32_t>(Value);
    if (Negative) Bits = 0u - Bits;
    return static_cast<int32_t>(Bits);
  }
  if (Negative) return Value <= 0x80000000ull ? static_cast<int32_t>(0u - static_cast<uint32_t>(Value)) : 0;
  return Value <= 0x7FFFFFFFull ? static_cast<int32_t>(Value) : 0;
}

std::string FloatToStr(long double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  // Integral values that fit int64 print as integers; the range test comes first
  // because truncating anything beyond it would be undefined.
  constexpr long double Two63 = 9223372036854775808.0L;
  if (Value >= -Two63 && Value < Two63) {
    const int64_t Whole = static_cast<int64_t>(Value);
    if (static_cast<long double>(Whole) == Value) return IntToStr(Whole);
  }
  // "d.ddddddddddddddE+xxxx": 15 significant digits, four exponent digits.
  char Buffer[64];
  std::snprintf(Buffer, sizeof Buffer, "%.14Le", Value);
  std::string Text(Buffer);
  const size_t E = Text.find('e');
  if (E == std::string::npos) return Text;
  const std::string Mantissa = Text.substr(0, E);
  const char ExpSign = Text[E + 1];
  std::string ExpDigits = Text.substr(E + 2);
  if (ExpDigits.size() < 4) ExpDigits.insert(0, 4 - ExpDigits.size(), '0');
  return Mantissa + "E" + ExpSign + ExpDigits;
}

std::string IntToHex(uint64_t Value) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Result;
  for (; Value != 0; Value >>= 4) Result.insert(Result.begin(), Digits[Value & 15]);
  return Result;
}

std::string WordToHex(uint16_t Value) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string Result(4, '0');
  for (int I = 3; I >= 0; --I, Value = static_cast<uint16_t>(Value >> 4)) Result[static_cast<size_t>(I)] = Digits[Value & 15];
  return Result;
}

std::string ByteToHex(uint8_t Value) {
  static const char Digits[] = "0123456789ABCDEF";
  return std::string{Digits[Value >> 4], Digits[Value & 15]};
}

// ---------------------------------------------------------------------------
// Byte order and memory

uint16_t SwapWord(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }

int16_t SwapSmallInt(int16_t Value) {
  return static_cast<int16_t>(SwapWord(static_cast<uint16_t>(Value)));
}

uint32_t SwapDWord(uint32_t Value) {
  return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) | (Value << 24);
}

void FastFillChar(void* Dest, int32_t Count, uint8_t Value) {
  if (Dest == nullptr || Count <= 0) return;
  std::memset(Dest, Value, static_cast<size_t>(Count));
}

// ---------------------------------------------------------------------------
// File names

std::string ExtractFileName(const std::string& Name) {
  for (size_t I = Name.size(); I > 0; --I)
    if (IsSeparator(Name[I - 1])) return Name.substr(I);
  return Name;
}

std::string ExtractFilePath(const std::string& Name) {
  for (size_t I = Name.size(); I > 0; --I)
    if (IsSeparator(Name[I - 1])) return Name.substr(0, I);
  return Name;
}

namespace {

// Position of the extension's dot: the last '.', provided no separator follows it.
size_t ExtensionDot(const std::string& Name) {
  for (size_t I = Name.size(); I > 0; --I) {
    const char C = Name[I - 1];
    if (C == '.') return I - 1;
    if (IsSeparator(C)) break;
  }
  return std::string::npos;
}

} // namespace

std::string ExtractFileExt(const std::string& Name) {
  const size_t Dot = ExtensionDot(Name);
  return Dot == std::string::npos ? std::string() : Name.substr(Dot);
}

std::string ChangeFileExt(const std::string& Name, const std::string& Ext) {
  const size_t Dot = ExtensionDot(Name);
  return (Dot == std::string::npos ? Name : Name.substr(0, Dot)) + Ext;
}

bool DecodeUTF8(const std::string& Text, size_t& Pos, char32_t& C) {
  const auto Malformed = [&] {
    ++Pos;
    C = 0xFFFD;
    return false;
  };
  const uint8_t B0 = static_cast<uint8_t>(Text[Pos]);
  size_t Length = 0;
  if (B0 < 0x80) {
    ++Pos;
    C = B0;
    return true;
  } else if ((B0 & 0xE0) == 0xC0) {
    Length = 2;
    C = B0 & 0x1F;
  } else if ((B0 & 0xF0) == 0xE0) {
    Length = 3;
    C = B0 & 0x0F;
  } else if ((B0 & 0xF8) == 0xF0) {
    Length = 4;
    C = B0 & 0x07;
  } else {
    return Malformed();
  }
  if (Pos + Length > Text.size()) return Malformed();
  for (size_t I = 1; I < Length; ++I) {
    const uint8_t B = static_cast<uint8_t>(Text[Pos + I]);
    if ((B & 0xC0) != 0x80) return Malformed();
    C = (C << 6) | (B & 0x3F);
  }
  static constexpr char32_t Least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (C < Least[Length] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return Malformed();
  Pos += Length;
  return true;
}

bool IsUTF8(const std::string& Text) {
  char32_t C = 0;
  for (size_t Pos = 0; Pos < Text.size();)
    if (!DecodeUTF8(Text, Pos, C)) return false;
  return true;
}

std::string IncludeTrailingPathDelimiter(const std::string& Dir) {
  if (Dir.empty() || Dir.back() == '/') return Dir;
  return Dir + '/';
}

bool FileExists(const std::string& Name) {
  if (Name.empty()) return false;
  struct stat St;
  if (::stat(Name.c_str(), &St) == 0) return true;
  if (Name.find_first_of("*?[") == std::string::npos) return false;
  TSearchRec Rec;
  constexpr int32_t AnyEntry = faReadOnly | faHidden | faSysFile | faVolumeID | faDirectory | faArchive;
  for (int32_t Code = FindFirst(Name, AnyEntry, Rec); Code == 0; Code = FindNext(Rec)) {
    // The folder itself and its parent are no match for a mask.
    if (Rec.Name != "." && Rec.Name != "..") {
      FindClose(Rec);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Directory search

TSearchRec::~TSearchRec() { FindClose(*this); }

TSearchRec::TSearchRec(TSearchRec&& Other) noexcept
    : Time(Other.Time), Size(Other.Size), Attr(Other.Attr), Name(std::move(Other.Name)),
      ExcludeAttr(Other.ExcludeAttr), FindHandle(std::exchange(Other.FindHandle, nullptr)),
      Directory(std::move(Other.Directory)), Pattern(std::move(Other.Pattern)) {}

TSearchRec& TSearchRec::operator=(TSearchRec&& Other) noexcept {
  if (this != &Other) {
    FindClose(*this);
    Time = Other.Time;
    Size = Other.Size;
    Attr = Other.Attr;
    Name = std::move(Other.Name);
    ExcludeAttr = Other.ExcludeAttr;
    FindHandle = std::exchange(Other.FindHandle, nullptr);
    Directory = std::move(Other.Directory);
    Pattern = std::move(Other.Pattern);
  }
  return *this;
}

namespace {

// Local time as a DOS date (high 16 bits) and time (low 16 bits); times outside the
// DOS range 1980..2107 are held at its ends.
int32_t DosDateTime(time_t Seconds) {
  struct tm Local;
  if (::localtime_r(&Seconds, &Local) == nullptr) return static_cast<int32_t>(0x00210000u); // 1980-01-01
  const int64_t Year = static_cast<int64_t>(Local.tm_year) + 1900;
  if (Year < 1980) return static_cast<int32_t>(0x00210000u);
  if (Year > 2107) return static_cast<int32_t>(0xFF9FBF7Du); // 2107-12-31 23:59:58
  const uint32_t Date = (static_cast<uint32_t>(Year - 1980) << 9) |
                        (static_cast<uint32_t>(Local.tm_mon + 1) << 5) |
                        static_cast<uint32_t>(Local.tm_mday);
  const uint32_t Clock = (static_cast<uint32_t>(Local.tm_hour) << 11) |
                         (static_cast<uint32_t>(Local.tm_min) << 5) |
                         static_cast<uint32_t>(std::min(Local.tm_sec, 59) / 2);
  return static_cast<int32_t>((Date << 16) | Clock);
}

// Fills Rec from the entry Name of Rec.Directory; false when the entry vanished.
bool DescribeEntry(TSearchRec& Rec, const char* Name) {
  std::string Full = Rec.Directory;
  if (Full.back() != '/') Full += '/';
  Full += Name;
  struct stat Link;
  if (::lstat(Full.c_str(), &Link) != 0) return false;
  struct stat Target = Link;
  int32_t Attr = 0;
  if (S_ISLNK(Link.st_mode)) {
    Attr |= faSymLink;
    if (::stat(Full.c_str(), &Target) != 0) Target = Link; // dangling: the link itself
  }
  const bool IsDir = S_ISDIR(Target.st_mode);
  if (IsDir) {
    Attr |= faDirectory;
  } else if (S_ISREG(Target.st_mode)) {
    Attr |= faArchive;
  } else {
    Attr |= faSysFile;
  }
  const bool DotEntry = std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0;
  if (Name[0] == '.' && !DotEntry) Attr |= faHidden;
  if ((Target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) Attr |= faReadOnly;

  Rec.Attr = Attr;
  Rec.Name = Name;
  Rec.Size = IsDir ? 0 : static_cast<int64_t>(Target.st_size);
  Rec.Time = DosDateTime(Target.st_mtime);
  return true;
}

// Moves to the next entry that matches and is not excluded.
int32_t FindMatching(TSearchRec& Rec) {
  DIR* Dir = static_cast<DIR*>(Rec.FindHandle);
  if (Dir == nullptr) return EBADF;
  for (;;) {
    errno = 0;
    const dirent* Entry = ::readdir(Dir);
    if (Entry == nullptr) {
      const int32_t Code = errno != 0 ? errno : ENOENT;
      FindClose(Rec);
      return Code;
    }
    const char* Name = Entry->d_name;
    // A name equal to the mask matches too, so names holding '[' can be found.
    if (Rec.Pattern != Name && !WildcardMatch(Name, Rec.Pattern.c_str())) continue;
    if (!DescribeEntry(Rec, Name)) continue;
    if ((Rec.Attr & Rec.ExcludeAttr) != 0) continue;
    return 0;
  }
}

} // namespace

int32_t FindFirst(const std::string& Path, int32_t Attr, TSearchRec& Rec) {
  FindClose(Rec);
  Rec.ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) {
    Rec.Directory.assign(1, '.');
    Rec.Pattern = Path;
  } else {
    Rec.Directory = Slash == 0 ? std::string("/") : Path.substr(0, Slash);
    Rec.Pattern = Path.substr(Slash + 1);
  }
  if (Rec.Pattern == "*.*") Rec.Pattern.assign(1, '*'); // names without a dot count too
  if (Rec.Pattern.empty() || Rec.Pattern.find('\0') != std::string::npos) return ENOENT;
  DIR* Dir = ::opendir(Rec.Directory.c_str());
  if (Dir == nullptr) return errno != 0 ? errno : ENOENT;
  Rec.FindHandle = Dir;
  return FindMatching(Rec);
}

int32_t FindNext(TSearchRec& Rec) { return FindMatching(Rec); }

void FindClose(TSearchRec& Rec) {
  if (Rec.FindHandle != nullptr) {
    ::closedir(static_cast<DIR*>(Rec.FindHandle));
    Rec.FindHandle = nullptr;
  }
}

} // namespace QuvaUtils
