// kinorama: the windows. Files named on the command line are added as dropped files are.
#include <QApplication>
#include <QIcon>

#include <clocale>

#include "caption_drawing/caption_fonts.h"
#include "app/main_form.h"
#include "app/preview_form.h"
#include "app/qt_dispatcher.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The filter library reads numbers in the C locale's form whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Kinorama");
  QApplication::setOrganizationName("Kinorama");
  QApplication::setWindowIcon(QIcon(":/kinorama.png"));
  kino::app::RegisterCaptionFonts();
  kino::app::InstallQtDispatcher();
  kino::app::InstallPreviewForms();

  kino::app::TfrmMain window;
  window.show();
  window.OpenJournal();
  QStringList files = QApplication::arguments().mid(1);
  if (!files.isEmpty()) window.QueueFiles(files);
  return QApplication::exec();
}
