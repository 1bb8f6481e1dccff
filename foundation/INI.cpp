// Settings files: loading, finding and placing Key=Value lines, and crash-safe saving.
#include "foundation/INI.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/QuvaFileSave.h"
#include "foundation/QuvaUtils.h"

namespace INI {

bool ParseInteger(const std::string& S, int32_t& Value) {
  Value = 0;
  size_t P = 0;
  const size_t End = S.size();
  while (P < End && S[P] == ' ') ++P;
  bool Negative = false;
  if (P < End && (S[P] == '+' || S[P] == '-')) {
    Negative = S[P] == '-';
    ++P;
  }
  bool Hex = false;
  if (P < End && S[P] == '$') {
    Hex = true;
    ++P;
  } else if (P < End && (S[P] == 'x' || S[P] == 'X')) {
    Hex = true;
    ++P;
  } else if (End - P >= 2 && S[P] == '0' && (S[P + 1] == 'x' || S[P + 1] == 'X')) {
    Hex = true;
    P += 2;
  }
  if (P == End) return false;
  uint64_t Magnitude = 0;
  for (; P < End; ++P) {
    const char C = S[P];
    uint32_t Digit;
    if (C >= '0' && C <= '9')
      Digit = static_cast<uint32_t>(C - '0');
    else if (Hex && C >= 'A' && C <= 'F')
      Digit = static_cast<uint32_t>(C - 'A' + 10);
    else if (Hex && C >= 'a' && C <= 'f')
      Digit = static_cast<uint32_t>(C - 'a' + 10);
    else
      return false;
    Magnitude = Magnitude * (Hex ? 16u : 10u) + Digit;
    if (Magnitude > 0xFFFFFFFFull) return false;
  }
  uint32_t Bits = static_cast<uint32_t>(Magnitude);
  if (!Hex && Magnitude > (Negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  if (Negative) Bits = 0u - Bits;
  Value = static_cast<int32_t>(Bits);
  return true;
}

} // namespace INI

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view LittleEndianMark = "\xFF\xFE";
constexpr std::string_view BigEndianMark = "\xFE\xFF";

void AppendUTF8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// UTF-16 text (its mark already taken off) as UTF-8. A surrogate without its partner
// and an odd byte at the end each become U+FFFD, so the text around them stays.
std::string UTF16ToUTF8(std::string_view Bytes, bool BigEndian) {
  const auto Unit = [&](size_t I) -> char32_t {
    const auto A = static_cast<uint8_t>(Bytes[I]), B = static_cast<uint8_t>(Bytes[I + 1]);
    return BigEndian ? char32_t(A) << 8 | B : char32_t(B) << 8 | A;
  };
  constexpr char32_t Replacement = 0xFFFD;
  std::string Out;
  Out.reserve(Bytes.size() + Bytes.size() / 2);
  const size_t Units = Bytes.size() / 2;
  for (size_t U = 0; U < Units; ++U) {
    const char32_t C = Unit(2 * U);
    if (C >= 0xD800 && C <= 0xDBFF && U + 1 < Units) {
      const char32_t Low = Unit(2 * (U + 1));
      if (Low >= 0xDC00 && Low <= 0xDFFF) {
        AppendUTF8(Out, 0x10000 + ((C - 0xD800) << 10) + (Low - 0xDC00));
        ++U;
        continue;
      }
    }
    AppendUTF8(Out, C >= 0xD800 && C <= 0xDFFF ? Replacement : C);
  }
  if (Bytes.size() % 2 != 0) AppendUTF8(Out, Replacement);
  return Out;
}

bool IsHeader(const std::string& Line) {
  const std::string T = QuvaUtils::Trim(Line);
  return T.size() >= 2 && T.front() == '[' && T.back() == ']';
}

// Splits a key line; false for lines without '='.
bool SplitKeyLine(const std::string& Line, std::string& Key, std::string& Value) {
  const size_t Eq = Line.find('=');
  if (Eq == std::string::npos) return false;
  Key = QuvaUtils::Trim(Line.substr(0, Eq));
  Value = QuvaUtils::Trim(Line.substr(Eq + 1));
  return true;
}

bool KeyMatches(const std::string& Line, const std::string& Key) {
  std::string K, V;
  return SplitKeyLine(Line, K, V) && K == Key;
}

// The lines the file keeps: blank ones, section headers and comments after ';' in
// UTF-8, and "key=value" lines with a UTF-8 key. Anything else cannot be read as a
// setting (or is damage, such as random bytes) and is dropped when the file is loaded,
// so that no rewrite carries it on. A value is kept as the bytes it holds: file names
// on this system are bytes in no particular encoding, and a folder the program stored
// must come back as the same folder.
bool IsWellFormed(const std::string& Line) {
  const std::string T = QuvaUtils::Trim(Line);
  if (T.empty()) return true;
  if (T[0] == ';' || IsHeader(T)) return QuvaUtils::IsUTF8(T);
  const size_t Eq = T.find('=');
  if (Eq == std::string::npos) return false;
  const std::string Key = QuvaUtils::Trim(T.substr(0, Eq));
  return !Key.empty() && QuvaUtils::IsUTF8(Key);
}

// A line break inside a written name or value would split the line on the next
// load and could forge keys or sections; it is stored as a blank instead. Byte 0,
// which no load keeps, is not written.
std::string OneLine(std::string S) {
  for (char& C : S)
    if (C == '\r' || C == '\n') C = ' ';
  std::erase(S, '\0');
  return S;
}

} // namespace

TINI::TINI(const std::string& FileName, TSaving ASaving) : Name(FileName), Saving(ASaving) { Load(); }

TINI::~TINI() {
  if (Saving != ReadOnly) Save();
}

void TINI::Load() {
  Text.clear();
  Unreadable = false;
  if (Name.empty()) return;
  struct stat St {};
  if (::stat(Name.c_str(), &St) != 0) {
    // Only a file that surely is not there may be created; any other failure
    // (a folder we may not search, say) could hide a file we must not replace.
    Unreadable = errno != ENOENT;
    return;
  }
  // Non-blocking, so that a FIFO or device in place of the file cannot stall us.
  const int Fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    Unreadable = true;
    return;
  }
  std::string Bytes;
  bool Ok = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
  try {
    char Buffer[16384];
    while (Ok) {
      const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) Ok = false;
      if (N <= 0) break;
      Bytes.append(Buffer, static_cast<size_t>(N));
    }
  } catch (const std::bad_alloc&) {
    Ok = false;
  }
  ::close(Fd);
  if (!Ok) {
    Unreadable = true;
    return;
  }
  try {
    // Some editors save the file as UTF-16 with its byte-order mark; its text is read
    // as UTF-8, so its values become UTF-8. Others begin a UTF-8 file with one or more
    // marks. No mark is part of the first line (which would then be no header), and
    // saving writes the file in UTF-8 without one.
    if (Bytes.starts_with(LittleEndianMark) || Bytes.starts_with(BigEndianMark))
      Bytes = UTF16ToUTF8(std::string_view(Bytes).substr(2), Bytes.starts_with(BigEndianMark));
    size_t Marks = 0;
    while (std::string_view(Bytes).substr(Marks).starts_with(ByteOrderMark)) Marks += ByteOrderMark.size();
    Bytes.erase(0, Marks);
    // CR LF, LF and CR each end a line; a last line without an end still counts. Byte
    // 0 belongs in no setting: it goes, and so do the lines that are not well-formed.
    std::erase(Bytes, '\0');
    const auto Keep = [&](std::string Line) {
      if (QuvaUtils::Trim(Line).empty())
        Text.emplace_back(); // blanks and control bytes alone: a blank line
      else if (IsWellFormed(Line))
        Text.push_back(std::move(Line));
    };
    size_t Start = 0;
    for (size_t I = 0; I < Bytes.size(); ++I) {
      if (Bytes[I] != '\r' && Bytes[I] != '\n') continue;
      Keep(Bytes.substr(Start, I - Start));
      if (Bytes[I] == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n') ++I;
      Start = I + 1;
    }
    if (Start < Bytes.size()) Keep(Bytes.substr(Start));
  } catch (const std::bad_alloc&) {
    Text.clear();
    Unreadable = true;
  }
}

void TINI::Save() const {
  if (Name.empty() || Unreadable) return;
  std::string Bytes;
  try {
    for (const std::string& Line : Text) {
      Bytes += Line;
      Bytes += "\r\n";
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  QuvaFileSave::ReplaceFile(Name, Bytes.data(), Bytes.size());
}

int32_t TINI::FindSection(const std::string& Section) const {
  const std::string Wanted = QuvaUtils::LowerCase("[" + Section + "]");
  for (size_t I = 0; I < Text.size(); ++I)
    if (Text[I].size() == Wanted.size() && QuvaUtils::LowerCase(Text[I]) == Wanted)
      return static_cast<int32_t>(I);
  return -1;
}

std::string TINI::ReadString(const std::string& Section, const std::string& Key,
                             const std::string& Default) const {
  const int32_t Header = FindSection(Section);
  if (Header < 0) return Default;
  std::string K, V;
  for (size_t I = static_cast<size_t>(Header) + 1; I < Text.size() && !IsHeader(Text[I]); ++I) {
    if (SplitKeyLine(Text[I], K, V) && K == Key) return V.empty() ? Default : V;
  }
  return Default;
}

int32_t TINI::ReadInteger(const std::string& Section, const std::string& Key,
                          int32_t Default) const {
  // "0x1F" needs no step of its own: the grammar reads hexadecimal after "0x".
  int32_t Value;
  return INI::ParseInteger(ReadString(Section, Key, std::string()), Value) ? Value : Default;
}

bool TINI::ReadBool(const std::string& Section, const std::string& Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

void TINI::WriteString(const std::string& Section, const std::string& Key,
                       const std::string& Value) {
  const std::string Sec = OneLine(Section);
  const std::string K = OneLine(Key);
  const std::string Line = K + "=" + OneLine(Value);
  try {
    const int32_t Header = FindSection(Sec);
    if (Header < 0) {
      if (!Text.empty()) Text.emplace_back();
      Text.push_back("[" + Sec + "]");
      if (!K.empty()) Text.push_back(Line);
    } else {
      size_t I = static_cast<size_t>(Header) + 1;
      bool Replaced = false;
      for (; I < Text.size() && !IsHeader(Text[I]); ++I) {
        if (KeyMatches(Text[I], K)) {
          Text[I] = Line;
          Replaced = true;
          break;
        }
      }
      if (!Replaced && !K.empty()) {
        // Keep the blank line that separates this section from the next below the new key.
        size_t At = I;
        if (At > static_cast<size_t>(Header) + 1 && QuvaUtils::Trim(Text[At - 1]).empty()) --At;
        Text.insert(Text.begin() + static_cast<std::ptrdiff_t>(At), Line);
      }
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  if (Saving == SaveOnEveryWrite) Save();
}

void TINI::WriteInteger(const std::string& Section, const std::string& Key, int32_t Value) {
  WriteString(Section, Key, QuvaUtils::IntToStr(Value));
}

void TINI::WriteBool(const std::string& Section, const std::string& Key, bool Value) {
  WriteString(Section, Key, Value ? "1" : "0");
}
