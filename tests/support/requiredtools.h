#pragma once

#include <QString>
#include <QStringList>

// The programs a test runs, looked up in PATH before it needs them: a missing one then fails
// the test with its name and package instead of a misleading value later on.
QString missingTools(const QStringList& tools);

#define REQUIRE_TOOLS(...)                                                                         \
    do {                                                                                           \
        const QString missing = missingTools({ __VA_ARGS__ });                                     \
        QVERIFY2(missing.isEmpty(), qPrintable(missing));                                          \
    } while (false)
