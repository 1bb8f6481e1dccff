// The library's base routines on texts, numbers, byte order, memory, file names
// and directories. Every behaviour lives here once; the units that offer the same
// routine under their own name (EngineFunctions, EngineUtils, Globals) re-export it.
#pragma once
#include <cstdint>
#include <string>

namespace QuvaUtils {

// Trimming and case (ASCII only; bytes of 128 and above are never touched).
std::string Trim(const std::string& S);      // drops bytes below 33 at both ends
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);
std::string UpperCase(const std::string& S);
std::string LowerCase(const std::string& S);
char UpCase(char C);

// UTF-8. DecodeUTF8 reads the sequence at Text[Pos] (Pos < Text.size()) into C and
// moves Pos past it; a malformed one (a stray or missing continuation byte, an
// overlong form, a surrogate, beyond U+10FFFF) gives false with C = U+FFFD, Pos moved
// one byte. IsUTF8: the whole text is well-formed.
bool DecodeUTF8(const std::string& Text, size_t& Pos, char32_t& C);
bool IsUTF8(const std::string& Text);

// Replacing. ReplaceFirst refuses (false, unchanged) when Replacement contains Find
// or Find is empty. ReplaceAll stops early rather than let the text grow without bound
// (a rule such as "ba" -> "aab" doubles it per leading 'b').
bool ReplaceFirst(std::string& S, const std::string& Find, const std::string& Replacement);
bool ReplaceAll(std::string& S, const std::string& Find, const std::string& Replacement);

// Wildcards: '*', '?', sets "[abc]", ranges "[a-c]", negation "[^a]"; case-sensitive.
// Both texts end at their first byte 0; a null pointer is the empty text.
bool WildcardMatch(const char* Text, const char* Mask);
bool WildcardMatch(const std::string& Text, const std::string& Mask);

// Numbers to text and back.
std::string IntToStr(int64_t Value);
// Zeros go after a '-' sign; Width is taken as at most 4096.
std::string IntToStrZeroPad(int32_t Value, int32_t Width);
// Leading blanks, an optional sign, then decimal digits or hexadecimal digits after
// "$", "x" or "0x". 0 for anything that is not wholly such a number, and for decimal
// values outside int32. Hexadecimal takes up to 32 bits as a bit pattern ("$FFFFFFFF"
// is -1); more than 32 bits gives 0.
int32_t StrToIntZero(const std::string& S);
// An integral value as its integer; otherwise 15 significant digits with a four-digit
// exponent ("5.00000000000000E-0001"); NAN, INF and -INF for the non-finite values.
std::string FloatToStr(long double Value);
std::string IntToHex(uint64_t Value);        // no leading zeros; 0 gives ""
std::string WordToHex(uint16_t Value);       // exactly four upper-case digits
std::string ByteToHex(uint8_t Value);        // exactly two upper-case digits

// Byte order (the program runs little-endian).
uint16_t SwapWord(uint16_t Value);
int16_t SwapSmallInt(int16_t Value);
uint32_t SwapDWord(uint32_t Value);
inline uint16_t LittleEndianToHost16(uint16_t Value) { return Value; }
inline uint32_t LittleEndianToHost32(uint32_t Value) { return Value; }

// Fills Count bytes with Value; nothing for Count <= 0.
void FastFillChar(void* Dest, int32_t Count, uint8_t Value);

// File names. Names that come from module files may use '\', '/' or ':' as
// separators, so splitting accepts all three; paths we build use '/'.
// An existing file or directory (links followed), or a name mask that matches an
// entry other than "." and "..".
bool FileExists(const std::string& Name);
std::string ExtractFileName(const std::string& Name);
std::string ExtractFilePath(const std::string& Name);  // whole text when it has no separator
std::string ExtractFileExt(const std::string& Name);   // with the dot; "" when none
std::string ChangeFileExt(const std::string& Name, const std::string& Ext);
std::string IncludeTrailingPathDelimiter(const std::string& Dir); // appends '/'; "" stays ""

// Directory search.
enum : int32_t {
  faReadOnly = 0x01,
  faHidden = 0x02,   // names beginning with '.'
  faSysFile = 0x04,  // anything that is neither a regular file nor a directory
  faVolumeID = 0x08,
  faDirectory = 0x10,
  faArchive = 0x20,
  faSymLink = 0x40,  // the entry is a symbolic link (its target's kind gives the rest)
};

// Owns its open search: it closes it when it goes away, and moves but never copies.
struct TSearchRec {
  int32_t Time = 0;         // last write, local time, DOS date (high 16 bits) and time (low)
  int64_t Size = 0;         // the size in bytes (0 for directories)
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  void* FindHandle = nullptr; // open search; nullptr when none
  std::string Directory;      // the folder being listed
  std::string Pattern;        // the name mask being matched

  TSearchRec() = default;
  ~TSearchRec();
  TSearchRec(const TSearchRec&) = delete;
  TSearchRec& operator=(const TSearchRec&) = delete;
  TSearchRec(TSearchRec&& Other) noexcept;
  TSearchRec& operator=(TSearchRec&& Other) noexcept;
};

// Path is "directory/mask"; the mask matches a name that equals it or that
// WildcardMatch accepts ("*.*" means every name). Entries whose attributes meet
// ExcludeAttr = ~Attr & (faHidden | faSysFile | faVolumeID | faDirectory) are skipped;
// "." and ".." are directories, never hidden. A symbolic link reports its target's
// kind, size and time plus faSymLink.
// 0 on success, else an errno value (ENOENT when nothing (more) matches); on
// failure the search is already closed.
int32_t FindFirst(const std::string& Path, int32_t Attr, TSearchRec& Rec);
int32_t FindNext(TSearchRec& Rec);
void FindClose(TSearchRec& Rec);

} // namespace QuvaUtils
