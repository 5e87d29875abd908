// Help > About: the program's version, the versions of the media libraries it loaded, and the
// licences it is used under.
#pragma once

class QWidget;

namespace kino::app {

void ShowAboutBox(QWidget* parent, bool librariesLoaded);

}  // namespace kino::app
