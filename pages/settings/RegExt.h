// File associations with the desktop: the module types the program opens, registered
// for the user alone as a desktop entry (the program, opening one file) and a
// shared-mime-info package (the twelve extensions), both in the user's data folder,
// after which the desktop's two databases are brought up to date.
#pragma once
#include <array>
#include <string>

namespace RegExt {

// An extension with its leading dot, and the MIME type its files get: the type the
// desktop already knows where it has one, otherwise one of our own.
struct TAssociation {
  const char* Extension;
  const char* MimeType;
};
inline constexpr std::array<TAssociation, 12> Associations = {{
    {".mod", "audio/x-mod"},  {".s3m", "audio/x-s3m"}, {".xm", "audio/x-xm"},   {".it", "audio/x-it"},
    {".imf", "audio/x-imf"},  {".oxv", "audio/x-oxv"}, {".mt2", "audio/x-mt2"}, {".669", "audio/x-mod"},
    {".stm", "audio/x-stm"},  {".mtm", "audio/x-mod"}, {".okt", "audio/x-okt"}, {".wow", "audio/x-wow"},
}};

// The file names below the data folder.
inline constexpr const char* DesktopEntryName = "applications/ombrivaster.desktop";
inline constexpr const char* MimePackageName = "mime/packages/ombrivaster.xml";

// The user's data folder with a trailing '/': XDGDataHome when it is absolute, else
// Home's .local/share; empty when neither is known.
std::string DataHome(const std::string& XDGDataHome, const std::string& Home);

// The program's path as one quoted argument of a desktop entry's Exec key, escaped for
// the quoting, for the field codes ('%') and for the key's string value.
std::string ExecArgument(const std::string& ProgramPath);
std::string DesktopEntryText(const std::string& ProgramPath);
std::string MimePackageText();

// Whether a desktop entry can name the program: its values are UTF-8 text without
// control characters (line breaks and tabs have escapes), so a path of other bytes
// cannot be written there in any form.
bool CanWriteExec(const std::string& ProgramPath);

// Writes the desktop entry and the MIME package below DataDir, then runs
// update-mime-database and update-desktop-database on their folders where those tools
// are installed. Every step is attempted whatever the others did, and the failure of a
// step is not reported. False, with nothing written and nothing run, when ProgramPath
// cannot be written in a desktop entry (CanWriteExec).
bool RegisterFileExtensionsIn(const std::string& DataDir, const std::string& ProgramPath);
// The same for the user's data folder and the running program.
bool RegisterFileExtensions();

} // namespace RegExt
