/*
 * Builds and shows the About message box with the program version, one line per media library, the
 * Qt runtime version and the licence text. The library versions are read only when the caller says
 * the libraries are loaded; otherwise a note takes their place.
 */
#include "app/about_box.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "media/support/entry_tables.h"

namespace kino::app {

namespace {

// The packed value holds the major number from bit 16 up, the minor in bits 8 to 15 and the micro
// in bits 0 to 7, so 0x3A0B64 gives "58.11.100".
QString VersionText(unsigned version) {
  return QString("%1.%2.%3").arg(version >> 16).arg((version >> 8) & 0xff).arg(version & 0xff);
}

QString LibraryVersions() {
  // Each entry pairs a display name with a captureless lambda, which converts to the plain
  // function pointer the field needs.
  const struct {
    const char* name;
    unsigned (*version)();
  } libraries[] = {{"libavutil", [] { return av::avutil_version(); }},
                   {"libavcodec", [] { return av::avcodec_version(); }},
                   {"libavformat", [] { return av::avformat_version(); }},
                   {"libavfilter", [] { return av::avfilter_version(); }},
                   {"libswscale", [] { return av::swscale_version(); }},
                   {"libswresample", [] { return av::swresample_version(); }}};
  QStringList lines;
  for (const auto& library : libraries)
    lines << QString("%1 %2").arg(library.name, VersionText(library.version()));
  // HTML line breaks, because the list goes inside the rich-text body of the message box.
  return lines.join("<br>");
}

}  // namespace

void ShowAboutBox(QWidget* parent, bool librariesLoaded) {
  const QString libraries =
      librariesLoaded ? LibraryVersions() : QString("Not loaded yet: they load with the first file added.");
  QMessageBox::about(
      parent, "About Kinorama",
      QString("<h3>Kinorama %1</h3>"
              "<p>Converts video and audio files in batches.</p>"
              "<p><b>Media libraries (FFmpeg)</b><br>%2</p>"
              "<p>Qt %3</p>"
              "<p><b>Licences</b><br>Kinorama: proprietary.<br>"
              "FFmpeg: GNU LGPL 2.1 or later; the encoders built in under the GNU GPL "
              "(such as libx264) make the libraries as a whole GNU GPL 2 or later.<br>"
              "Qt: GNU LGPL 3.</p>")
          .arg(KINORAMA_VERSION, libraries, qVersion()));
}

}  // namespace kino::app
