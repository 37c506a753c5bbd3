#include "browser/dialurl.h"

#include "base/textutil.h"

#include <QByteArray>
#include <QString>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool EscapeAt(const std::string& text, size_t at)
{
    return at + 2 < text.size() && text[at] == '%' && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0;
}

// Characters QUrl keeps as one with their escapes and that come out raw.
bool ComesOutRaw(unsigned char c)
{
    switch (c) {
    case ' ':
    case '{':
    case '}':
    case '|':
    case '^':
    case '\\':
    case '`':
        return true;
    default:
        return false;
    }
}

void AppendEscape(std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// text is a URL in QUrl's fully encoded form, or in any form that QUrl writes: every raw character that
// does not belong in the result raw is escaped, every escape of ComesOutRaw is written raw.
std::string EngineForm(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (EscapeAt(text, i)) {
            const auto value = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            if (ComesOutRaw(value))
                out += static_cast<char>(value);
            else
                AppendEscape(out, value);
            i += 2;
        } else if (c == ' ') {
            out += ' ';
        } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
            AppendEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool HoldsLonePercent(const std::string& text)
{
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        if (!EscapeAt(text, at))
            return true;
    }
    return false;
}

// One lone "%" in what QUrl reads makes it take every "%" of the URL as a character and escape it as
// "%25": the page's "%E8" arrives as "%25E8". The text with each "%25" turned back into "%" is what the
// page wrote when it holds a lone "%" and QUrl reads it back into the same form.
std::string UndoLonePercentRecoding(const std::string& encoded, bool checkWithQUrl)
{
    if (encoded.find("%25") == std::string::npos)
        return encoded;
    std::string undone = encoded;
    ReplaceAll("%25", "%", undone);
    if (!HoldsLonePercent(undone))
        return encoded;
    if (checkWithQUrl &&
        QUrl::fromEncoded(QByteArray::fromStdString(undone)).toString(QUrl::FullyEncoded).toStdString() != encoded)
        return encoded;
    return undone;
}

// QUrl's error text is the only place that keeps what the host of an invalid URL was: the whole URL when
// the host held no escape, else the host itself with its escapes decoded.
std::string InvalidUrlText(const QUrl& url)
{
    const QString error = url.errorString();
    const QString opening = QStringLiteral("; source was \"");
    const QString closing = QStringLiteral("\"; scheme = \"");
    const qsizetype from = error.indexOf(opening);
    const qsizetype to = error.lastIndexOf(closing);
    if (from < 0 || to < from + opening.size())
        return std::string();
    const QString source = error.mid(from + opening.size(), to - from - opening.size());
    const QString scheme = url.scheme() + QLatin1Char(':');
    if (source.startsWith(scheme, Qt::CaseInsensitive))
        return EngineForm(source.toUtf8().toStdString());
    // Only the host is there: the rest of the URL is what QUrl kept of it.

    std::string text = scheme.toUtf8().toStdString() + "//";
    if (!url.userInfo().isEmpty())
        text += url.userInfo(QUrl::FullyEncoded).toUtf8().toStdString() + "@";
    text += source.toUtf8().toStdString();
    if (url.port() >= 0)
        text += ":" + std::to_string(url.port());
    text += url.path(QUrl::FullyEncoded).toUtf8().toStdString();
    if (url.hasQuery())
        text += "?" + url.query(QUrl::FullyEncoded).toUtf8().toStdString();
    if (url.hasFragment())
        text += "#" + url.fragment(QUrl::FullyEncoded).toUtf8().toStdString();
    return EngineForm(UndoLonePercentRecoding(text, false));
}

} // namespace

std::string DialUrlText(const QUrl& url)
{
    if (url.isEmpty())
        return std::string();
    if (!url.isValid())
        return InvalidUrlText(url);
    const std::string encoded = url.toString(QUrl::FullyEncoded).toStdString();
    return EngineForm(UndoLonePercentRecoding(encoded, true));
}
