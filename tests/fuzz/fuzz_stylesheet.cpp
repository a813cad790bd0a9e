// Arbitrary bytes as unify.qss through the reading and the url() rewriting. Nothing may crash;
// nothing past the first NUL survives; every relative reference gets the application directory
// exactly once and nothing else changes.

#include "app/startup.h"

#include <QRegularExpression>
#include <QString>

#include <cstdlib>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "fuzz_stylesheet: %s\n", what);
        std::abort();
    }
}

// Neither decoding can produce a lone surrogate, so every copy of this in the result was
// inserted.
const QString appDir = QStringLiteral("/opt/") + QChar(0xD800) + QStringLiteral("pp/");

// Valid UTF-8 is what survives a round trip (the decoder drops one leading byte-order mark);
// anything else is read one character per byte.
QString decoded(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == (bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes)
        ? text
        : QString::fromLatin1(bytes);
}

// Counted independently of the program: "url(", optional CSS blanks and one quote, then a
// reference that is neither absolute, nor a resource, nor has a scheme.
int relativeReferences(const QString& text)
{
    static const QRegularExpression reference(
        QStringLiteral("(?=url\\([ \\t\\n\\r\\f]*+['\"]?+[^/\\\\:)'\"])"
                       "(?!url\\([ \\t\\n\\r\\f]*+['\"]?+[A-Za-z][A-Za-z0-9+.\\-]*:)"));
    int count = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString sheet = startup::styleSheetFromBytes(bytes, appDir);

    const int nul = bytes.indexOf('\0');
    const QString text = decoded(nul < 0 ? bytes : bytes.left(nul));
    require(!sheet.contains(QChar(0)), "a NUL survived");

    QString stripped = sheet;
    stripped.remove(appDir);
    require(stripped == text, "something besides the prefixes changed");
    require(sheet.count(appDir) == relativeReferences(text),
        "not every relative reference was prefixed exactly once");
    return 0;
}
