// Settings files (config.ini and the pages' own files): sections of Key=Value lines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Keeps the whole file as lines, finds values by section (letter case ignored) and
// key (letter case respected), and writes the whole file back after every change
// and once more when freed; an object made to write only when freed rewrites the
// file once for a whole batch of keys, and one made to read never writes it.
//
// A file that exists but cannot be read is never written: the object then reads
// every value as its default and its writes change only the copy in memory. Saving
// goes through a temporary file in the same folder that is flushed to disk and
// renamed over the old file, so a crash in the middle leaves the old file whole.
// A failed save is silent; callers expect their writes to return.
//
// Only well-formed lines are kept from the file: blank lines, "[section]" headers and
// ';' comments in valid UTF-8, and "key=value" lines with a key in valid UTF-8; other
// lines and every byte 0 are dropped as the file is loaded, so a rewrite holds none of
// them. A value is bytes in any encoding, as file names on this system are: what is
// written is read back as it was, but for line breaks (written as blanks) and the bytes
// below 33 at either end. UTF-8 byte-order marks at the start of the file (any number)
// are skipped. A file that begins with a UTF-16 mark (FF FE little-endian, FE FF
// big-endian) is read as that text in UTF-8, so its values are UTF-8; an unpaired
// surrogate or an odd last byte reads as U+FFFD. Saving writes UTF-8 without a mark.
class TINI {
public:
  enum TSaving : uint8_t {
    SaveOnEveryWrite, // after every write, and when freed
    SaveWhenFreed,    // once, when freed
    ReadOnly,         // never: writes change only the copy in memory
  };
  explicit TINI(const std::string& FileName, TSaving Saving = SaveOnEveryWrite);
  ~TINI();
  TINI(const TINI&) = delete;
  TINI& operator=(const TINI&) = delete;

  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default) const;
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default) const;
  bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

  void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Key, int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Key, bool Value);

  const std::string& FileName() const { return Name; }
  const std::vector<std::string>& Lines() const { return Text; }
  // True when the file exists (or might) but could not be read; saving is then off.
  bool LoadFailed() const { return Unreadable; }

private:
  void Load();
  void Save() const;
  int32_t FindSection(const std::string& Section) const; // -1 when missing

  std::string Name;
  std::vector<std::string> Text;
  bool Unreadable = false;
  TSaving Saving = SaveOnEveryWrite;
};

namespace INI {

// The integer grammar of the settings: leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either letter case).
// Decimal values must fit in 32 signed bits; hexadecimal ones in 32 bits, taken as
// a bit pattern ($FFFFFFFF is -1). False, with Value 0, for anything else.
bool ParseInteger(const std::string& S, int32_t& Value);

} // namespace INI
