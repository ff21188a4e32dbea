// varkul-cli: the headless companion. Each command lives in a file of its own.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

static int usage()
{
    std::fprintf(stderr, "usage: varkul-cli date [YYYY-MM-DD ...]\n");
    return 2;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    return usage();
}
