/*
 * Converts text between the program's bytes and Qt's strings, and reads integers out of control
 * texts. to_qstring() tries UTF-8 first and falls back to Latin-1 for the whole text, whereas
 * to_bytes() always writes UTF-8, so a text that took the fallback may not come back as the same
 * bytes.
 */
#include "measure/window/qt/qt_text.h"

#include <QStringDecoder>

#include <climits>

QString to_qstring(std::string_view text) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString result = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    // Asked only after the result exists, because the conversion runs when the QString is made. A
    // lone byte B5 is not valid UTF-8 and becomes "µ" through Latin-1.
    if (decoder.hasError()) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    return result;
}

std::string to_bytes(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString box_text(std::string_view text) {
    QString result = to_qstring(text);
    // The pairs must go first; otherwise each "\r\n" would turn into two line breaks.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar('\r'), QChar('\n'));
    return result;
}

int leading_integer(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QChar(' ') || text[i] == QChar('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QChar('-') || text[i] == QChar('+'))) {
        negative = text[i] == QChar('-');
        ++i;
    }
    long long value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= QChar('0') && text[i] <= QChar('9')) {
        any = true;
        // Digits stop counting once the value is past the int range, so a long row of them cannot
        // overflow: "99999999999" stays at 9999999999 and is cut to INT_MAX below. The extra 1
        // lets -2147483648 come out exactly.
        if (value < static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[i].unicode() - '0');
        ++i;
    }
    if (!any) return 0;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
