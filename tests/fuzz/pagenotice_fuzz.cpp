// The page notice script: any text, a downloaded file's name included, stays one JavaScript string
// literal and comes back out of it unchanged.
// Input: the notice text (UTF-8); the same bytes as wide units.
#include "base/textconv.h"
#include "browser/simplehandler.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QString>

#include <cstring>

namespace {

const QString kStart = QStringLiteral("BJUI.alertmsg('ok', '");
const QString kEnd = QStringLiteral("')");

// The value of a single-quoted literal's inside, following the escapes the script uses; false when the
// inside would end the literal or the line.
bool LiteralValue(const QString& inside, QString& value)
{
    value.clear();
    for (qsizetype i = 0; i < inside.size(); ++i) {
        const QChar c = inside[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x2028) ||
            c == QChar(0x2029))
            return false;
        if (c != QLatin1Char('\\')) {
            value += c;
            continue;
        }
        if (++i == inside.size())
            return false;
        const QChar escaped = inside[i];
        if (escaped == QLatin1Char('n')) {
            value += QLatin1Char('\n');
        } else if (escaped == QLatin1Char('r')) {
            value += QLatin1Char('\r');
        } else if (escaped == QLatin1Char('u') && i + 4 < inside.size()) {
            bool ok = false;
            value += QChar(inside.mid(i + 1, 4).toUShort(&ok, 16));
            if (!ok)
                return false;
            i += 4;
        } else if (escaped == QLatin1Char('\\') || escaped == QLatin1Char('\'')) {
            value += escaped;
        } else {
            return false;
        }
    }
    return true;
}

void CheckNotice(const std::wstring& text)
{
    const QString script = PageNoticeScript(text);
    Require(script.startsWith(kStart) && script.endsWith(kEnd), "the notice script calls the page's alert box");
    QString value;
    Require(LiteralValue(script.mid(kStart.size(), script.size() - kStart.size() - kEnd.size()), value),
            "the notice text stays inside one string literal");
    Require(value == QString::fromStdWString(text), "the notice text comes out of the literal unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckNotice(WideFromUtf8(std::string(reinterpret_cast<const char*>(data), size)));
    std::wstring units(size / sizeof(wchar_t), L'\0');
    std::memcpy(&units[0], data, units.size() * sizeof(wchar_t));
    CheckNotice(units);
    return 0;
}
