// For the snapshot tools: the application's main window shown at full
// opacity, its first showing (splash, password) already behind it, the status
// bar filled; and grabs of any widget saved as PNG files into one folder.
#pragma once

#include "MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

inline void showForSnapshots(TFormMain& main)
{
    main.setAlphaBlendValue(255);
    main.firstShow = false;
    main.show();
    main.tarikh();
    main.Timer4Timer();
}

class SnapshotFolder {
public:
    explicit SnapshotFolder(QString folder) : folder_(std::move(folder)) { QDir().mkpath(folder_); }
    // Handles pending events first, so the grab shows the widget's latest state.
    void save(QWidget* widget, const QString& name) const
    {
        QCoreApplication::processEvents();
        widget->grab().save(folder_ + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    QString path() const { return folder_; }

private:
    QString folder_;
};
