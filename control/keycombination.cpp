#include "keycombination.h"

#include <QKeySequence>

QString KeyCombination::toString() const
{
    if (isEmpty())
        return QString();
    return QKeySequence(key | int(modifiers)).toString(QKeySequence::PortableText);
}

bool KeyCombination::parse(const QString& text, KeyCombination* combination, QString* error)
{
    *combination = KeyCombination();
    if (text.isEmpty())
        return true;
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.count() > 1) {
        *error = QStringLiteral("it holds more than one key combination");
        return false;
    }
    const int keys = sequence.isEmpty() ? 0 : sequence[0];
    const int key = keys & ~int(Qt::KeyboardModifierMask);
    // Qt reads "Ctrl+Ctrl+F9" as Ctrl+F9 and says nothing: each part must be there once, as in
    // the combination's own text.
    const QString canonical = QKeySequence(keys).toString(QKeySequence::PortableText);
    if (key == 0 || key == Qt::Key_unknown
        || text.count(QLatin1Char('+')) != canonical.count('+')) {
        *error = QStringLiteral("it is not a key combination such as Ctrl+Alt+Shift+F9");
        return false;
    }
    // Qt reads no modifier as a key, but it does read these; they must go on locking.
    if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock) {
        *error = QStringLiteral("CapsLock and NumLock cannot be shortcuts");
        return false;
    }
    combination->key = key;
    combination->modifiers = Qt::KeyboardModifiers(keys & int(Qt::KeyboardModifierMask));
    return true;
}
