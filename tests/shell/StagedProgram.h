// The staged program folder (VARKUL_STAGE_DIR), copied for a test that runs the real program.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Copies the program and its engine library, and the databases when asked,
// into the folder to.
inline bool copyProgram(const QString& to, bool withDatabases)
{
    const QDir stage(QStringLiteral(VARKUL_STAGE_DIR));
    QStringList names = stage.entryList({QStringLiteral("varkul"), QStringLiteral("*.so*")}, QDir::Files);
    if (withDatabases)
        names << QStringLiteral("varks.dll") << QStringLiteral("sere.dll");
    for (const QString& name : names)
        if (!QFile::copy(stage.filePath(name), to + QLatin1Char('/') + name))
            return false;
    return QFile::setPermissions(to + QStringLiteral("/varkul"),
                                 QFile::permissions(stage.filePath(QStringLiteral("varkul"))));
}
