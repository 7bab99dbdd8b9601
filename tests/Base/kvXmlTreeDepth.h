// The depth of the element tree a TinyXML document holds, for checks of the nesting guard.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace KV { namespace kvnTest {

// Elements nested in the node, at most; walked without recursion.
inline std::size_t kvXmlTreeDepth(const TiXmlNode& root)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            if (child->ToElement() != nullptr) {
                deepest = std::max(deepest, depth + 1);
                pending.emplace_back(child, depth + 1);
            }
        }
    }
    return deepest;
}

} }
