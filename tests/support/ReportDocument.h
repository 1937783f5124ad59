#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <map>

// A written run report read back as XML, as any XML tool would read it: the texts of the
// elements that carry an id, and what would make it depend on more than itself.
struct TReportDocument {
    QString Error; // empty when the document is well-formed
    std::map<QString, QString> ById;
    QStringList OutsideRefs; // scripts, href or src attributes, url() in style
    int SvgCount = 0;
    std::map<QString, int> ClassCount; // elements by class name

    QString operator[](const QString& id) const
    {
        const auto it = ById.find(id);
        return it == ById.end() ? QString("<no element %1>").arg(id) : it->second;
    }

    static TReportDocument Parse(const QByteArray& bytes)
    {
        TReportDocument doc;
        QXmlStreamReader xml(bytes);
        std::vector<std::pair<QString, QString>> open; // id, text so far
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == u"script")
                    doc.OutsideRefs << "script";
                if (xml.name() == u"svg")
                    ++doc.SvgCount;
                for (const QString& name : xml.attributes().value("class").toString().split(' ', Qt::SkipEmptyParts))
                    ++doc.ClassCount[name];
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    if (a.name() == u"href" || a.name() == u"src")
                        doc.OutsideRefs << a.value().toString();
                    if (a.value().contains(u"url("))
                        doc.OutsideRefs << a.value().toString();
                }
                open.emplace_back(xml.attributes().value("id").toString(), QString());
            } else if (xml.isCharacters()) {
                if (xml.text().contains(u"url(") || xml.text().contains(u"@import"))
                    doc.OutsideRefs << "style reference";
                for (auto& [id, text] : open)
                    text += xml.text();
            } else if (xml.isEndElement() && !open.empty()) {
                if (!open.back().first.isEmpty())
                    doc.ById[open.back().first] = open.back().second;
                open.pop_back();
            }
        }
        if (xml.hasError())
            doc.Error = QString("%1 at line %2").arg(xml.errorString()).arg(xml.lineNumber());
        return doc;
    }

    static TReportDocument Load(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            TReportDocument doc;
            doc.Error = "cannot open " + path;
            return doc;
        }
        return Parse(file.readAll());
    }
};
