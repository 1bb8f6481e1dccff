// File associations: the desktop entry, the MIME package and the database updates.
#include "pages/settings/RegExt.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/QuvaFileSave.h"
#include "foundation/QuvaUtils.h"
#include "platform/Process.h"

extern char** environ;

namespace RegExt {

namespace {

std::string Environment(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr ? std::string(Value) : std::string();
}

// The file with its missing folders (readable by all, as the desktop's files are).
void WriteFile(const std::string& FileName, const std::string& Text) {
  std::error_code Error;
  std::filesystem::create_directories(QuvaUtils::ExtractFilePath(FileName), Error);
  if (!Error) QuvaFileSave::ReplaceFile(FileName, Text.data(), Text.size());
}

// Runs Tool (looked up on the path) on Folder, its output discarded, and waits for it;
// a tool that is not installed does nothing.
void RunTool(const char* Tool, const std::string& Folder) {
  posix_spawn_file_actions_t Actions;
  if (posix_spawn_file_actions_init(&Actions) != 0) return;
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, 1, 2);
  std::string Name = Tool, Argument = Folder;
  char* Argv[] = {Name.data(), Argument.data(), nullptr};
  pid_t Child = 0;
  if (posix_spawnp(&Child, Tool, &Actions, nullptr, Argv, environ) == 0) {
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&Actions);
}

std::string XMLEscaped(const std::string& Text) {
  std::string Out;
  for (char C : Text) {
    switch (C) {
    case '&': Out += "&amp;"; break;
    case '<': Out += "&lt;"; break;
    case '>': Out += "&gt;"; break;
    case '"': Out += "&quot;"; break;
    default: Out += C;
    }
  }
  return Out;
}

// The MIME types of Associations, each once, in their first extension's order.
std::vector<std::string> MimeTypes() {
  std::vector<std::string> Types;
  for (const TAssociation& A : Associations) {
    bool Known = false;
    for (const std::string& T : Types) Known = Known || T == A.MimeType;
    if (!Known) Types.push_back(A.MimeType);
  }
  return Types;
}

// The types our package brings itself; the desktop's own database describes the others.
bool IsOwnType(const std::string& Type) {
  for (const char* Known : {"audio/x-mod", "audio/x-s3m", "audio/x-xm", "audio/x-it", "audio/x-stm"})
    if (Type == Known) return false;
  return true;
}

} // namespace

std::string DataHome(const std::string& XDGDataHome, const std::string& Home) {
  // A relative XDG_DATA_HOME is invalid and ignored.
  if (!XDGDataHome.empty() && XDGDataHome[0] == '/') return QuvaUtils::IncludeTrailingPathDelimiter(XDGDataHome);
  if (Home.empty()) return {};
  return QuvaUtils::IncludeTrailingPathDelimiter(Home) + ".local/share/";
}

std::string ExecArgument(const std::string& ProgramPath) {
  // Inside the quotes a backslash protects '"', '`', '$' and itself; a literal '%' is
  // doubled. The key's value is a string, whose own escapes then apply to the
  // backslashes and the line breaks.
  std::string Quoted;
  for (char C : ProgramPath) {
    if (C == '"' || C == '`' || C == '$' || C == '\\') Quoted += '\\';
    Quoted += C;
    if (C == '%') Quoted += '%';
  }
  std::string Value = "\"";
  for (char C : Quoted) {
    switch (C) {
    case '\\': Value += "\\\\"; break;
    case '\n': Value += "\\n"; break;
    case '\t': Value += "\\t"; break;
    case '\r': Value += "\\r"; break;
    default: Value += C;
    }
  }
  return Value + "\"";
}

std::string DesktopEntryText(const std::string& ProgramPath) {
  std::string Types;
  for (const std::string& T : MimeTypes()) Types += T + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Ombrivaster\n"
         "GenericName=Music tracker\n"
         "Comment=Compose, edit and play tracker modules\n"
         "Exec=" + ExecArgument(ProgramPath) + " %f\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Audio;\n"
         "MimeType=" + Types + "\n";
}

std::string MimePackageText() {
  std::string Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const std::string& Type : MimeTypes()) {
    Text += "  <mime-type type=\"" + XMLEscaped(Type) + "\">\n";
    if (IsOwnType(Type)) Text += "    <comment>Ombrivaster File</comment>\n";
    for (const TAssociation& A : Associations)
      if (Type == A.MimeType) Text += "    <glob pattern=\"*" + XMLEscaped(A.Extension) + "\"/>\n";
    Text += "  </mime-type>\n";
  }
  return Text + "</mime-info>\n";
}

bool CanWriteExec(const std::string& ProgramPath) {
  if (!QuvaUtils::IsUTF8(ProgramPath)) return false;
  for (const char C : ProgramPath) {
    const bool Escaped = C == '\n' || C == '\t' || C == '\r';
    if (((C >= 0 && C < 32) || C == 127) && !Escaped) return false;
  }
  return true;
}

bool RegisterFileExtensionsIn(const std::string& DataDir, const std::string& ProgramPath) {
  if (!CanWriteExec(ProgramPath)) return false;
  if (DataDir.empty()) return true;
  const std::string Dir = QuvaUtils::IncludeTrailingPathDelimiter(DataDir);
  WriteFile(Dir + MimePackageName, MimePackageText());
  if (!ProgramPath.empty()) WriteFile(Dir + DesktopEntryName, DesktopEntryText(ProgramPath));
  RunTool("update-mime-database", Dir + "mime");
  RunTool("update-desktop-database", Dir + "applications");
  return true;
}

bool RegisterFileExtensions() {
  return RegisterFileExtensionsIn(DataHome(Environment("XDG_DATA_HOME"), Environment("HOME")), Platform::ExecutablePath());
}

} // namespace RegExt
