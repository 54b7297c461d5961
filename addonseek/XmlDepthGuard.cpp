// Nesting-depth pre-scan of registry documents; follows TinyXML 2.6's tokenising in UTF-8
// mode step for step where it moves the read position, and ignores what it only stores.
#include "addonseek/XmlDepthGuard.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace addonseek {

namespace {

// Bytes taken by a UTF-8 sequence from its lead byte, as the parser steps over text.
int sequenceLength(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r';
}

bool isNameStart(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 127 ? std::isalpha(u) != 0 : true) || c == '_';
}

bool isNameChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 127 ? std::isalnum(u) != 0 : true) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool startsWith(const char* p, const char* tag)
{
    return std::strncmp(p, tag, std::strlen(tag)) == 0;
}

bool startsWithNoCase(const char* p, const char* tag)
{
    for (; *tag; ++p, ++tag) {
        if (!*p || std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*tag)))
            return false;
    }
    return true;
}

// White space and the three byte-order-mark-like sequences the parser skips.
const char* skipBlanks(const char* p)
{
    if (!p || !*p)
        return nullptr;
    while (*p) {
        const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)))) {
            p += 3;
            continue;
        }
        if (isBlank(*p))
            ++p;
        else
            break;
    }
    return p;
}

// One character of text: an entity or a whole UTF-8 sequence. Null where the parser fails.
const char* stepChar(const char* p)
{
    const int len = sequenceLength(static_cast<unsigned char>(*p));
    if (len > 1)
        return p + len;
    if (*p != '&')
        return p + 1;
    if (p[1] == '#' && p[2]) {
        const bool hex = p[2] == 'x';
        if (hex && !p[3])
            return nullptr;
        const char* semi = std::strchr(p + (hex ? 3 : 2), ';');
        if (!semi)
            return nullptr;
        for (const char* q = semi - 1; *q != (hex ? 'x' : '#'); --q) {
            const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(*q)) != 0
                                : (*q >= '0' && *q <= '9');
            if (!ok)
                return nullptr;
        }
        return semi + 1;
    }
    static const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (const char* e : entities)
        if (startsWith(p, e))
            return p + std::strlen(e);
    return p + 1;
}

// Text up to `end` (one character), stepping as the parser does; past `end` afterwards.
const char* readTextTo(const char* p, char end)
{
    while (p && *p && *p != end)
        p = stepChar(p);
    return p ? p + 1 : nullptr;
}

// name = value, the value quoted or bare. Null where the parser fails.
const char* readAttribute(const char* p)
{
    p = skipBlanks(p);
    if (!p || !*p || !isNameStart(*p))
        return nullptr;
    while (*p && isNameChar(*p))
        ++p;
    if (!*p)
        return nullptr;
    p = skipBlanks(p);
    if (!p || *p != '=')
        return nullptr;
    p = skipBlanks(p + 1);
    if (!p || !*p)
        return nullptr;
    if (*p == '\'' || *p == '"') {
        const char quote = *p;
        return readTextTo(p + 1, quote);
    }
    while (*p && !isBlank(*p) && *p != '/' && *p != '>') {
        if (*p == '\'' || *p == '"')
            return nullptr;
        ++p;
    }
    return p;
}

const char* skipDeclaration(const char* p)
{
    p += 5; // "<?xml"
    while (p && *p) {
        if (*p == '>')
            return p + 1;
        p = skipBlanks(p);
        if (!p || !*p)
            return nullptr;
        if (startsWithNoCase(p, "version") || startsWithNoCase(p, "encoding")
            || startsWithNoCase(p, "standalone")) {
            p = readAttribute(p);
        } else {
            while (*p && *p != '>' && !isBlank(*p))
                ++p;
        }
    }
    return nullptr;
}

const char* skipUntil(const char* p, const char* end)
{
    while (*p && !startsWith(p, end))
        ++p;
    return *p ? p + std::strlen(end) : nullptr;
}

enum class Node { Declaration, Comment, CData, Unknown, Element };

Node identify(const char* p)
{
    if (startsWithNoCase(p, "<?xml"))
        return Node::Declaration;
    if (startsWith(p, "<!--"))
        return Node::Comment;
    if (startsWith(p, "<![CDATA["))
        return Node::CData;
    if (startsWith(p, "<!"))
        return Node::Unknown;
    if (isNameStart(p[1]))
        return Node::Element;
    return Node::Unknown;
}

// Every node but an element: where it ends, or null where parsing stops.
const char* skipLeafNode(Node kind, const char* p)
{
    switch (kind) {
    case Node::Declaration:
        return skipDeclaration(p);
    case Node::Comment:
        return skipUntil(p + 4, "-->");
    case Node::CData:
        return skipUntil(p + 9, "]]>");
    case Node::Unknown: {
        ++p;
        while (*p && *p != '>')
            ++p;
        return *p ? p + 1 : nullptr;
    }
    case Node::Element:
        break;
    }
    return nullptr;
}

class Scanner {
public:
    Scanner(int limit, size_t maxNodes) : limit_(limit), maxNodes_(maxNodes) {}

    int run(const char* p)
    {
        p = skipBlanks(p);
        while (p && *p == '<') {
            const Node kind = identify(p);
            p = countNode() ? (kind == Node::Element ? element(p) : skipLeafNode(kind, p)) : nullptr;
            if (tooDeep_)
                return -1;
            if (tooMany_)
                return -2;
            p = skipBlanks(p);
        }
        return maxDepth_;
    }

private:
    // One element with everything inside it, iteratively; open elements are kept by name
    // so that end tags match exactly as the parser requires.
    const char* element(const char* p)
    {
        std::vector<std::string_view> open;
        for (;;) {
            // At '<' of a start tag.
            const char* nameStart = skipBlanks(p + 1);
            if (!nameStart || !isNameStart(*nameStart))
                return nullptr;
            p = nameStart;
            while (*p && isNameChar(*p))
                ++p;
            const std::string_view name(nameStart, size_t(p - nameStart));
            if (!*p)
                return nullptr;
            bool hasContent = false;
            for (;;) {
                p = skipBlanks(p);
                if (!p || !*p)
                    return nullptr;
                if (*p == '/') {
                    if (p[1] != '>')
                        return nullptr;
                    p += 2;
                    break;
                }
                if (*p == '>') {
                    ++p;
                    hasContent = true;
                    break;
                }
                p = readAttribute(p);
                if (!p || !*p)
                    return nullptr;
            }
            if (hasContent) {
                open.push_back(name);
                if (int(open.size()) > maxDepth_)
                    maxDepth_ = int(open.size());
                if (maxDepth_ > limit_) {
                    tooDeep_ = true;
                    return nullptr;
                }
            }
            // Content of the innermost open element, up to a nested start tag.
            for (;;) {
                if (open.empty())
                    return p;
                p = skipBlanks(p);
                if (!p || !*p)
                    return nullptr;
                if (*p != '<') {
                    if (!countNode())
                        return nullptr;
                    p = readTextTo(p, '<');
                    if (!p)
                        return nullptr;
                    --p; // back on the '<'
                    continue;
                }
                if (p[1] == '/') {
                    // "</" + the name, then optional white space and '>'.
                    const std::string_view closing = open.back();
                    if (std::strncmp(p + 2, closing.data(), closing.size()) != 0)
                        return nullptr;
                    p = skipBlanks(p + 2 + closing.size());
                    if (!p || *p != '>')
                        return nullptr;
                    ++p;
                    open.pop_back();
                    continue;
                }
                const Node kind = identify(p);
                if (!countNode())
                    return nullptr;
                if (kind == Node::Element)
                    break; // start tag: go round
                p = skipLeafNode(kind, p);
                if (!p)
                    return nullptr;
            }
        }
    }

    // One more node; false (and the scan ends) once there are more than allowed.
    bool countNode()
    {
        if (++nodes_ > maxNodes_)
            tooMany_ = true;
        return !tooMany_;
    }

    int limit_;
    size_t maxNodes_;
    size_t nodes_ = 0;
    int maxDepth_ = 0;
    bool tooDeep_ = false;
    bool tooMany_ = false;
};

} // namespace

int xmlNestingDepth(const char* text, int limit, size_t maxNodes)
{
    if (!text)
        return 0;
    return Scanner(limit, maxNodes).run(text);
}

} // namespace addonseek

