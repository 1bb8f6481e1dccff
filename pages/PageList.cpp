// Every page of the program, one record each. A page's unit is linked into the program
// only when something names it, so the pages are named here rather than registering
// from initialisers of their own; the table places each record by its number.
#include <span>

#include "editors/pattern/PagePatternEditor.h"
#include "pages/PagesToCome.h"
#include "pages/orderlist/PageOrderEditor.h"
#include "pages/samplelist/PageSampleList.h"
#include "pages/variables/PageVariables.h"
#include "shell/pages/Pages.h"

namespace Pages {

std::span<const TPageRecord* const> ProgramPages() {
  static const TPageRecord* const List[] = {
      &PageEmpty::Record,
      &PageInfo::Record,
      &PageLoadSaveModule::LoadRecord,
      &PageLoadSaveModule::SaveRecord,
      &PagePatternEditor::Record,
      &PageInstrumentList::Record,
      &PageSampleList::Record,
      &PageMessageEditor::Record,
      &PageHelp::Record,
      &PageMIDIOutputConfiguration::Record,
      &PageMIDIScreen::Record,
      &PageOrderEditor::Record,
      &PagePalette::Record,
      &PageSettings::Record,
      &PageVariables::Record,
      &PageLoadSample::Record,
      &PageLoadInstrument::Record,
      &PageAbout::Record,
      &PageSampleEditor::Record,
      &PageSystemInfo::Record,
      &PageModularEditor::Record,
  };
  return List;
}

} // namespace Pages
