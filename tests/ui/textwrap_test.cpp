/*
 * Checks WrapText by its results: the number of lines, the width of each line and how the last one
 * ends. A table covers short, overlong and exactly fitting text and a width of zero, and a final
 * check compares the words themselves.
 */
#include "ui/framework/textwrap.h"

#include "ui/framework/paintmanager.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

TEST(TextWrap, LinesFitTheirWidthAndTheLastOneEndsWithAnEllipsisWhenTextIsLeft)
{
    // WrapText gets this same font, so the widths measured here can be compared with the limits it
    // worked to.
    const QFont font = CPaintManagerUI::MakeFont(QString::fromUtf8("微软雅黑"), 14, false, false);
    const QFontMetrics metrics(font);
    const QString longText =
        QString::fromUtf8("确定要关闭VelorQuillet协同办公系统吗？关闭后正在进行的通话记录将在下次登录时同步，"
                          "未保存的页面内容可能会丢失，请确认所有工作都已经保存完毕以后再关闭本程序。")
            .repeated(2);
    const struct
    {
        const char* row;
        QString text;
        int width;
        int maxLines;
        bool ellipsis;
        int lines;
        bool endsWithEllipsis;
    } rows[] = {
        {"short text stays on one line", QString::fromUtf8("请输入企业编号！"), 340, 4, true, 1, false},
        {"long text wraps and is cut with an ellipsis", longText, 340, 4, true, 4, true},
        {"without ellipsis the rest is dropped", longText, 340, 4, false, 4, false},
        {"text that fits exactly in the lines has no ellipsis", QString::fromUtf8("第一行"), 340, 1, true, 1, false},
        {"words move whole to the next line", QStringLiteral("hello world"),
         metrics.horizontalAdvance(QStringLiteral("hello w")), 3, true, 2, false},
        {"no room gives no lines", longText, 0, 4, true, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const QStringList lines = WrapText(row.text, font, row.width, row.maxLines, row.ellipsis);
        ASSERT_EQ(lines.size(), row.lines);
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), row.width) << line.toStdString();
        // The zero-width row gives an empty list, on which back() must not be called.
        if (!lines.isEmpty()) {
            // U+2026 is the single ellipsis character; three full stops would not match.
            EXPECT_EQ(lines.back().endsWith(QChar(0x2026)), row.endsWithEllipsis) << lines.back().toStdString();
        }
    }
    // The table counts lines, while this shows where the break falls. The width has room for
    // "hello w", so a cut at the width would leave "orld" on the second line. The space at the
    // break belongs to neither line.
    EXPECT_EQ(
        WrapText(QStringLiteral("hello world"), font, metrics.horizontalAdvance(QStringLiteral("hello w")), 3, true),
        (QStringList{QStringLiteral("hello"), QStringLiteral("world")}));
}
