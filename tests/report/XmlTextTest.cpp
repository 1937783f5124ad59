// Any text a run carries (customer, reference, messages) goes into the report as text only:
// read back by an XML parser it is what was typed, never markup; what XML 1.0 cannot carry
// is shown by a visible stand-in.
#include "report/XmlText.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The text of <r> after parsing, or the parser's error.
QString ParsedBack(const std::string& escaped, bool inAttribute)
{
    const std::string doc = inAttribute ? "<r a=\"" + escaped + "\"/>" : "<r>" + escaped + "</r>";
    QXmlStreamReader xml(QByteArray::fromStdString(doc));
    xml.readNextStartElement();
    const QString text = inAttribute ? xml.attributes().value("a").toString() : xml.readElementText();
    return xml.hasError() ? "error: " + xml.errorString() : text;
}

struct TCase {
    std::string Typed;
    QString Read; // what a reader of the report sees
};

} // namespace

TEST(XmlTextTest, TextReadsBackAsTypedAndNeverAsMarkup)
{
    const TCase cases[] = {
        {"ACME Ltd", "ACME Ltd"},
        {"<b>&\"", "<b>&\""},
        {"]]>", "]]>"},
        {"<![CDATA[x]]><script>alert(1)</script>", "<![CDATA[x]]><script>alert(1)</script>"},
        {"&amp; &#60; 'q'", "&amp; &#60; 'q'"},
        {"line 1\r\nline 2\ttab", "line 1\r\nline 2\ttab"},
        {"Müller – 電源 🔌", QString::fromUtf8("Müller – 電源 🔌")},
        {std::string("nul\0bell\a esc\x1b del\x7f", 19), QString::fromUtf8("nul␀bell␇ esc␛ del␡")},
        {"bad \xff\xfe byte", QString::fromUtf8("bad \uFFFD\uFFFD byte")},
        {"cut \xe2\x82", QString::fromUtf8("cut \uFFFD\uFFFD")},
        {"overlong \xc0\xbc", QString::fromUtf8("overlong \uFFFD\uFFFD")},
        {"surrogate \xed\xa0\x80", QString::fromUtf8("surrogate \uFFFD\uFFFD\uFFFD")},
        {"nonchar \xef\xbf\xbe", QString::fromUtf8("nonchar \uFFFD")},
    };
    for (const TCase& c : cases) {
        const std::string escaped = XmlEscaped(c.Typed);
        EXPECT_EQ(ParsedBack(escaped, false), c.Read) << escaped;
        if (c.Typed.find_first_of("\t\n") == std::string::npos) { // attribute values normalise white space
            EXPECT_EQ(ParsedBack(escaped, true), c.Read) << escaped;
        }
        EXPECT_EQ(escaped.find('<'), std::string::npos) << escaped;
    }
}
