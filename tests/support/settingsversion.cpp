#include "settingsversion.h"

#include "colourkeys.h"

namespace {

QColor colourOf(int version, int index)
{
    return QColor::fromRgb(
        QRgb((quint32(version) * 2654435761u + quint32(index) * 40503u) & 0xffffffu));
}

QMap<QString, QString> expectedEntries(int version)
{
    const QString number = QString::number(version);
    QMap<QString, QString> entries {
        { "opacity", number + ".5" },
        { "wdgtX", number },
        { "wdgtY", number },
        { "wdgtW", number },
        { "wdgtH", number },
        { "resizeImpossible", version % 2 ? "true" : "false" },
        { "font/text_family", "Text " + number },
        { "font/text_pointSize", QString::number(version % 90 + 1) },
        { "font/text_bold", version % 2 ? "true" : "false" },
        { "font/inp_family", "Input " + number },
        { "font/inp_pointSize", QString::number(version % 70 + 1) },
        { "font/inp_bold", version % 3 ? "true" : "false" },
    };
    const QVector<ColourKey>& colours = writtenColourKeys();
    for (int i = 0; i < colours.size(); ++i)
        entries.insert(QString::fromLatin1(colours[i].key), colourOf(version, i).name());
    return entries;
}

} // namespace

void applySettingsVersion(AppSettings& s, int version)
{
    s.opacity = version + 0.5;
    s.wdgtX = s.wdgtY = s.wdgtW = s.wdgtH = version;
    s.resizeImpossible = version % 2;
    s.textFont.setFamily("Text " + QString::number(version));
    s.textFont.setPointSize(version % 90 + 1);
    s.textFont.setWeight(version % 2 ? QFont::Bold : QFont::Normal);
    s.inpFont.setFamily("Input " + QString::number(version));
    s.inpFont.setPointSize(version % 70 + 1);
    s.inpFont.setWeight(version % 3 ? QFont::Bold : QFont::Normal);
    const QVector<ColourKey>& colours = writtenColourKeys();
    for (int i = 0; i < colours.size(); ++i)
        s.*(colours[i].field) = colourOf(version, i);
}

int settingsVersionOf(const QMap<QString, QString>& entries)
{
    bool ok = false;
    const int version = entries.value("wdgtX").toInt(&ok);
    if (!ok)
        return -1;
    const QMap<QString, QString> expected = expectedEntries(version);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (entries.value(it.key()) != it.value())
            return -1;
    }
    return version;
}
