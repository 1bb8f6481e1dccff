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

// Replacing. ReplaceFirst refuses (false, unchanged) when Replacement contains Find.
bool ReplaceFirst(std::string& S, const std::string& Find, const std::string& Replacement);
bool ReplaceAll(std::string& S, const std::string& Find, const std::string& Replacement);

// Wildcards: '*', '?', sets "[abc]", ranges "[a-c]", negation "[^a]"; case-sensitive.
// Both texts end at their first byte 0.
bool WildcardMatch(const char* Text, const char* Mask);
bool WildcardMatch(const std::string& Text, const std::string& Mask);

// Numbers to text and back.
std::string IntToStr(int64_t Value);
std::string IntToStrZeroPad(int32_t Value, int32_t Width);
int32_t StrToIntZero(const std::string& S);  // 0 for anything that is not wholly a number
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
bool FileExists(const std::string& Name);    // a file, a directory, or a wildcard match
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

struct TSearchRec {
  int32_t Time = 0;         // last write, local time, DOS date (high 16 bits) and time (low)
  int32_t Size = 0;         // low 32 bits of the size
  int32_t Attr = 0;
  std::string Name;
  int32_t ExcludeAttr = 0;
  void* FindHandle = nullptr; // open search; nullptr when none
  std::string Directory;      // the folder being listed
  std::string Pattern;        // the name mask being matched
};

// 0 on success, else an errno value (ENOENT when nothing (more) matches); on
// failure the search is already closed.
int32_t FindFirst(const std::string& Path, int32_t Attr, TSearchRec& Rec);
int32_t FindNext(TSearchRec& Rec);
void FindClose(TSearchRec& Rec);

} // namespace QuvaUtils
