// Plugin records: QtXml answers the rule book's record reader (attributes, content paths,
// params, url placeholders, root defaults); the records are handed on in Qt strings.
#include "runtime/addons/pluginrecord.h"

#include <QDomElement>
#include <QDomNode>

#include "platform/addonformat/rulebook.h"
#include "runtime/perf/perfproxy.h"

namespace cor::addons {

namespace {

using addonformat::Field;

// Where each field of the rule book's record lives here.
struct Member {
    Field field;
    // A pointer to member lets one loop fill all the fields, and lets the readers recognise
    // `params`, the one value that needs decoding.
    QString PluginRecord::*member;
};

const Member kMembers[] = {
    {Field::Name, &PluginRecord::name},
    {Field::Version, &PluginRecord::version},
    {Field::Type, &PluginRecord::type},
    {Field::Mode, &PluginRecord::mode},
    {Field::Host, &PluginRecord::host},
    {Field::Url, &PluginRecord::url},
    {Field::UrlDiff, &PluginRecord::urlDiff},
    {Field::Desc, &PluginRecord::desc},
    {Field::Expired, &PluginRecord::expired},
    {Field::Entry, &PluginRecord::entry},
    {Field::Params, &PluginRecord::params},
    {Field::Tag, &PluginRecord::tag},
    {Field::IncludeDictnum, &PluginRecord::includeDictnum},
    {Field::ExcludeDictnum, &PluginRecord::excludeDictnum},
    {Field::Time, &PluginRecord::time},
    {Field::Abandon, &PluginRecord::abandon},
    {Field::Location, &PluginRecord::location},
    {Field::DownloadForbidden, &PluginRecord::downloadForbidden},
    {Field::AutorunForbidden, &PluginRecord::autorunForbidden},
    {Field::HotUpgrade, &PluginRecord::hotUpgrade},
    {Field::CheckFilelist, &PluginRecord::checkFilelist},
    {Field::P2pPredownload, &PluginRecord::p2pPredownload},
    {Field::Predownload, &PluginRecord::predownload},
    {Field::FlowControl, &PluginRecord::flowControl},
    {Field::FlowControlFailedAction, &PluginRecord::flowControlFailedAction},
    {Field::DynamicUrl, &PluginRecord::dynamicUrl},
    {Field::LastUrl, &PluginRecord::lastUrl},
    {Field::AutorunDelaysecs, &PluginRecord::autorunDelaysecs},
    {Field::Size, &PluginRecord::size},
    {Field::FallbackVersion, &PluginRecord::fallbackVersion},
    {Field::DiffUpdate, &PluginRecord::diffUpdate},
    {Field::DiffList, &PluginRecord::diffList},
    {Field::FeatureList, &PluginRecord::featureList},
};

class DomElement : public addonformat::Element {
public:
    explicit DomElement(const QDomElement& e) : e_(e) {}

    bool attribute(const char* name, std::string& value) const override
    {
        const QLatin1String n(name);
        if (!e_.hasAttribute(n))
            return false;
        value = e_.attribute(n).toStdString();
        return true;
    }

    void contentPaths(std::vector<std::string>& paths) const override
    {
        for (QDomElement content = e_.firstChildElement(QStringLiteral("content")); !content.isNull();
             content = content.nextSiblingElement(QStringLiteral("content"))) {
            for (QDomElement file = content.firstChildElement(QStringLiteral("file")); !file.isNull();
                 file = file.nextSiblingElement(QStringLiteral("file"))) {
                if (file.hasAttribute(QStringLiteral("path")))
                    paths.push_back(file.attribute(QStringLiteral("path")).toStdString());
            }
        }
    }

private:
    const QDomElement& e_;
};

PluginRecord fromRuleRecord(const addonformat::Record& record)
{
    PluginRecord out;
    for (const Member& m : kMembers)
        out.*m.member = QString::fromStdString(record[m.field]);
    for (const std::string& f : record.files)
        out.files.append(QString::fromStdString(f));
    return out;
}

} // namespace

addonformat::Record toRuleRecord(const PluginRecord& record)
{
    addonformat::Record out;
    for (const Member& m : kMembers)
        out[m.field] = (record.*m.member).toStdString();
    for (const QString& f : record.files)
        out.files.push_back(f.toStdString());
    return out;
}

QString PluginRecord::fileList() const
{
    return QString::fromStdString(addonformat::fileList(toRuleRecord(*this), addonformat::kRuntimeRules));
}

QString decodeParams(const QString& text)
{
    return QString::fromStdString(addonformat::decodeParams(text.toStdString(), addonformat::kRuntimeRules));
}

void readPluginElement(const QDomElement& element, PluginRecord& record)
{
    addonformat::Record read = toRuleRecord(record);
    read.files.clear();
    addonformat::readPluginElement(DomElement(element), read, addonformat::kRuntimeRules);
    const QStringList kept = record.files;
    record = fromRuleRecord(read);
    record.files = kept + record.files;
}

namespace {

PluginRecord rootDefaults(const QDomElement& root)
{
    return fromRuleRecord(addonformat::rootDefaults(DomElement(root), addonformat::kRuntimeRules));
}

QList<PluginRecord> parseRecords(const QDomElement& root, const PluginRecord& defaults)
{
    COR_PERF_SCOPE("KPluginHelper::_doParseConfig: _parserPluginAttr");
    QList<PluginRecord> records;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Every node starts from a fresh copy of the defaults, so nothing carries over from one
        // sibling to the next.
        PluginRecord record = defaults;
        const QDomElement e = node.toElement();
        if (!e.isNull() && e.tagName().trimmed().compare(QLatin1String("plugin"), Qt::CaseInsensitive) == 0)
            readPluginElement(e, record);
        // Outside the condition on purpose of the record count: a comment or an element of another
        // name also adds a record, holding the defaults with any url placeholders unexpanded.
        records.append(record);
    }
    return records;
}

} // namespace

} // namespace cor::addons

QList<cor::addons::PluginRecord> KPluginHelper::_doParseConfig(const QDomElement& root)
{
    COR_PERF_SCOPE("KPluginHelper::_doParseConfig");
    return cor::addons::parseRecords(root, cor::addons::rootDefaults(root));
}
