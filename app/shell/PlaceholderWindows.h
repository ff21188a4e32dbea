// Windows that other parts of the application build. Until a part lands its
// own window, the class here stands in for it: the window's class name and
// caption, nothing else. The stand-ins live in namespace `placeholder`, so a
// part's real class of the same name never clashes with them; landing a
// window is changing `new placeholder::TForm2` to `new TForm2` in Pages.cpp
// (and deleting the stand-in here).
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QString>

namespace placeholder {

class PlaceholderWindow : public QDialog {
    Q_OBJECT
public:
    PlaceholderWindow(const char* objectName, const QString& caption, QSize size);
};

}  // namespace placeholder
