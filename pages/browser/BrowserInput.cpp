// The browsers' type-ahead search and Delete.
#include "pages/browser/BrowserInput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/QuvaUtils.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/StatusLine.h"

namespace BrowserInput {

namespace {

constexpr int32_t DeleteMessageTime = 5000;

// The name of Path's last part as the status line shows it.
std::string ShownName(const std::string& Path) { return UnitWin32Core::DisplayText(Path.substr(Path.rfind('/') + 1)); }

bool Matches(const std::string& Text, const std::string& Mask) {
  return QuvaUtils::WildcardMatch(QuvaUtils::UpperCase(QuvaUtils::Trim(Text)), Mask);
}

} // namespace

std::string SearchMask(const std::string& Typed) {
  std::string Mask = QuvaUtils::UpperCase(QuvaUtils::Trim(Typed));
  if (!Mask.empty() && !BrowserRows::HasWildcard(Mask)) Mask += "*";
  return Mask;
}

int32_t FindRow(const BrowserRows::TRows& Rows, const std::string& Mask, bool Titles) {
  if (Mask.empty()) return -1;
  for (size_t I = 0; I < Rows.size(); ++I)
    if (Matches(Rows[I].Item, Mask) || (Titles && Matches(Rows[I].Title, Mask))) return int32_t(I);
  return -1;
}

int32_t FindName(const std::vector<std::string>& Names, const std::string& Mask) {
  if (Mask.empty()) return -1;
  for (size_t I = 0; I < Names.size(); ++I)
    if (Matches(Names[I], Mask)) return int32_t(I);
  return -1;
}

bool TypeAhead(TCustomControlList& ControlList, TCustomEdit& Search, const UnitWin32Core::TKeyEvent& Event,
               std::initializer_list<const TCustomControl*> Lists) {
  for (const TCustomControl* List : Lists)
    if (ControlList.Focused == List) return Search.HandleKey(Event, true);
  return false;
}

bool IsDeletable(const std::string& Path) {
  // stat follows links to what they name: a link passes only when it ends in a regular file.
  struct stat Info {};
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

bool AskDelete(const UnitWin32Core::TKeyEvent& Event, const std::string& Path, void (*OnAnswer)(bool Answer)) {
  if (Event.KeyCode != Keys::KeyDelete || !CustomControls::IsPlain(Event)) return false;
  if (IsDeletable(Path)) Dialog::AskOKCancel("Delete file?", OnAnswer);
  return true;
}

std::string DeleteFailedMessage(const std::string& Path, int Error) {
  // The reason first: the status line shows 60 characters.
  return std::string("Deleting failed (") + std::strerror(Error) + "): " + ShownName(Path);
}

std::string DeleteRefusedMessage(const std::string& Path) { return "Not deleted (not a file): " + ShownName(Path); }

void RefuseDelete(const std::string& Path) {
  Globals::ShowStatusMessage(DeleteRefusedMessage(Path), DeleteMessageTime);
}

bool DeleteFile(const std::string& Path) {
  struct stat Link {};
  if (::lstat(Path.c_str(), &Link) != 0) {
    Globals::ShowStatusMessage(DeleteFailedMessage(Path, errno), DeleteMessageTime);
    return false;
  }
  if (!IsDeletable(Path)) {
    RefuseDelete(Path);
    return false;
  }
  // unlink removes a link itself and never a folder, even one put in the file's place
  // since the check above.
  if (::unlink(Path.c_str()) == 0) return true;
  Globals::ShowStatusMessage(DeleteFailedMessage(Path, errno), DeleteMessageTime);
  return false;
}

} // namespace BrowserInput
