// The browsers' type-ahead search and Delete.
#include "pages/browser/BrowserInput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/QuvaUtils.h"
#include "shell/controls/CustomControls.h"
#include "shell/controls/CustomEdit.h"
#include "shell/dialogs/Dialog.h"
#include "shell/screen/StatusLine.h"

namespace BrowserInput {

namespace {

constexpr int32_t DeleteMessageTime = 5000;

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

bool AskDelete(const UnitWin32Core::TKeyEvent& Event, void (*OnAnswer)(bool Answer)) {
  if (Event.KeyCode != Keys::KeyDelete || !CustomControls::IsPlain(Event)) return false;
  Dialog::AskOKCancel("Delete file?", OnAnswer);
  return true;
}

std::string DeleteFailedMessage(const std::string& Path, int Error) {
  // The reason first: the status line shows 60 characters.
  return std::string("Deleting failed (") + std::strerror(Error) + "): " +
         UnitWin32Core::DisplayText(Path.substr(Path.rfind('/') + 1));
}

bool DeleteFile(const std::string& Path) {
  if (std::remove(Path.c_str()) == 0) return true;
  Globals::ShowStatusMessage(DeleteFailedMessage(Path, errno), DeleteMessageTime);
  return false;
}

} // namespace BrowserInput
