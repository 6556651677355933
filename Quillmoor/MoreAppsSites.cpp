#include "Quillmoor/MoreAppsSites.hpp"

#include <QtCore/qresource.h>

#include <mutex>

// The hosts come from the build: each variant of the library compiles this file with its own.
#ifndef QUILLMOOR_MAKER_HOST
#error "QUILLMOOR_MAKER_HOST is set by Quillmoor/CMakeLists.txt"
#endif

static void initQuillmoorResources() { Q_INIT_RESOURCE(quillmoor_resources); }

namespace quillmoor {

const MoreAppsSites& MoreAppsSites::configured() {
    static const MoreAppsSites sites{QStringLiteral(QUILLMOOR_MAKER_HOST).toLower(),
                                     QStringLiteral(QUILLMOOR_APP_STORE_HOST).toLower(),
                                     QStringLiteral(QUILLMOOR_STOREFRONT_HOST).toLower()};
    return sites;
}

void registerMoreAppsResources() {
    static std::once_flag once;
    std::call_once(once, initQuillmoorResources);
}

}  // namespace quillmoor
