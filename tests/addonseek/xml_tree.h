// Measures of a parsed TinyXML tree that the registry tests and the registry fuzzer check
// the parser's bounds against, walked without recursion (the trees may be very deep).
#pragma once

#include <tinyxml.h>

#include <utility>
#include <vector>

namespace addontest {

// Element depth of the tree below `root` (text and other nodes add no level).
inline int treeDepth(const TiXmlNode* root)
{
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) {
            const int d = c->ToElement() ? depth + 1 : depth;
            if (d > deepest)
                deepest = d;
            stack.emplace_back(c, d);
        }
    }
    return deepest;
}

} // namespace addontest
