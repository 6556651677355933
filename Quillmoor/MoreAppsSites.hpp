#pragma once

#include <QString>

namespace quillmoor {

// The hosts the library trusts, fixed when the library is built. One maker host serves the
// allowed links, the feed addresses, the row labels and the see-all row.
struct MoreAppsSites {
    QString makerHost;       // the maker's web site; "www." in front of it is allowed too
    QString appStoreHost;    // the store's web host
    QString storefrontHost;  // the storefront service's host; any subdomain of it is allowed

    static const MoreAppsSites& configured();
};

// Makes the library's Qt resources (bundled feed, texts, symbols) available. Idempotent; the
// library calls it before it reads a resource, since a static library's resources are not
// registered until something names them.
void registerMoreAppsResources();

}  // namespace quillmoor
