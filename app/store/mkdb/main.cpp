// varkul-mkdb SCHEMA FOLDER: makes the empty databases of the schema in FOLDER
// where they are missing or were made from an older schema. Run by the build.
#include "Schema.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: varkul-mkdb SCHEMA FOLDER\n");
        return 2;
    }
    QStringList log;
    QString error;
    const bool ok = varkul::schema::makeDatabases(args[1], args[2], &log, &error);
    for (const QString& line : log)
        std::printf("varkul-mkdb: %s\n", qPrintable(line));
    if (!ok) {
        std::fprintf(stderr, "varkul-mkdb: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
