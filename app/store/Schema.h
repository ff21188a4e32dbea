// Making the empty databases from the schema text (resources/schema/varkul.sql).
//
// The schema text holds one section per database file, each opened by a line
// "-- database: <file name>". Every file made from a section carries a version
// (SQLite's user_version) derived from that section's statements; a file that already
// has the current version is left untouched, so the rows an operator stored survive
// every rebuild. A file with another version (or that is no database) is moved aside
// to "<file>.old" and made anew.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace varkul::schema {

struct Section {
    QString file;          // e.g. "varks.dll"
    QStringList statements;
    int version = 0;       // positive, derived from the statements
};

// Splits the schema text into its sections. Returns false with *error on a text
// without sections or with statements before the first section line.
bool parse(const QString& text, QList<Section>* sections, QString* error);

// Makes every database of the schema file in folder where missing or outdated.
// *log receives one line per file made. Returns false with *error on failure.
bool makeDatabases(const QString& schemaFile, const QString& folder, QStringList* log, QString* error);

// Makes one database file from a section at path (replacing nothing: path must not exist).
bool createDatabase(const Section& section, const QString& path, QString* error);

} // namespace varkul::schema
