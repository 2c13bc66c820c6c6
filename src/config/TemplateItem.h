// The values a new DVR starts from: item 0 of every list, named "NEW".
#pragma once

#include <cstdint>

#include "config/DvrEntry.h"

namespace tavik {

struct TemplateItem {
    static constexpr const char16_t* kName = u"NEW";
    static constexpr const char16_t* kAddress = u"192.168.0.1";
    // Placeholders until the user enters a real IP server and MAC. 192.0.2.1 is in
    // TEST-NET-1 (RFC 5737), documentation space that is never routed, so a template
    // that was never edited cannot reach anybody's server.
    static constexpr const char16_t* kServerAddress = u"192.0.2.1";
    static constexpr const char16_t* kMac = u"000000000000";
    static constexpr int32_t kPort = 5400;
    static constexpr int32_t kConnectType = CONNECT_STATIC_IP;
};

}  // namespace tavik
