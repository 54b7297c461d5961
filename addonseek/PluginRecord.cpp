// Reading plugin elements into records: TinyXML answers the rule book's record reader, and
// the record is handed on in wide strings.
#include "addonseek/PluginRecord.h"

#include <tinyxml.h>

#include "addonseek/WideText.h"
#include "platform/addonformat/rulebook.h"

namespace addonseek {

namespace {

using addonformat::Field;

// The fields this library keeps, and where.
struct Member {
    Field field;
    std::wstring PluginRecord::*member;
};
const Member kMembers[] = {
    {Field::Name, &PluginRecord::name},
    {Field::Version, &PluginRecord::version},
    {Field::Type, &PluginRecord::type},
    {Field::Mode, &PluginRecord::mode},
    {Field::Host, &PluginRecord::host},
    {Field::Url, &PluginRecord::url},
    {Field::Desc, &PluginRecord::desc},
    {Field::Expired, &PluginRecord::expired},
    {Field::Entry, &PluginRecord::entry},
    {Field::Params, &PluginRecord::params},
    {Field::Tag, &PluginRecord::tag},
    {Field::IncludeDictnum, &PluginRecord::includeDictnum},
    {Field::ExcludeDictnum, &PluginRecord::excludeDictnum},
    {Field::Time, &PluginRecord::time},
    {Field::Abandon, &PluginRecord::abandon},
    {Field::FallbackVersion, &PluginRecord::fallbackVersion},
};

class TinyElement : public addonformat::Element {
public:
    explicit TinyElement(const TiXmlElement& e) : e_(e) {}

    bool attribute(const char* name, std::string& value) const override
    {
        const char* v = e_.Attribute(name);
        if (v)
            value = v;
        return v != nullptr;
    }

    void contentPaths(std::vector<std::string>& paths) const override
    {
        for (const TiXmlElement* content = e_.FirstChildElement("content"); content;
             content = content->NextSiblingElement("content")) {
            for (const TiXmlElement* file = content->FirstChildElement("file"); file;
                 file = file->NextSiblingElement("file")) {
                if (const char* path = file->Attribute("path"))
                    paths.push_back(path);
            }
        }
    }

private:
    const TiXmlElement& e_;
};

} // namespace

addonformat::Record toRuleRecord(const PluginRecord& record)
{
    addonformat::Record out;
    for (const Member& m : kMembers)
        out[m.field] = toUtf8(record.*m.member);
    for (const std::wstring& f : record.files)
        out.files.push_back(toUtf8(f));
    return out;
}

std::wstring PluginRecord::fileList() const
{
    return fromUtf8(addonformat::fileList(toRuleRecord(*this), addonformat::kAddonseekRules));
}

std::wstring attributeText(const TiXmlElement& element, const char* name)
{
    const char* v = element.Attribute(name);
    return v ? fromUtf8(addonformat::trimmed(v)) : std::wstring();
}

std::wstring decodeParams(const std::wstring& text)
{
    return fromUtf8(addonformat::decodeParams(toUtf8(text), addonformat::kAddonseekRules));
}

void readPluginElement(const TiXmlElement& element, PluginRecord& record)
{
    addonformat::Record read = toRuleRecord(record);
    read.files.clear();
    addonformat::readPluginElement(TinyElement(element), read, addonformat::kAddonseekRules);
    for (const Member& m : kMembers)
        record.*m.member = fromUtf8(read[m.field]);
    for (const std::string& f : read.files)
        record.files.push_back(fromUtf8(f));
}

} // namespace addonseek
