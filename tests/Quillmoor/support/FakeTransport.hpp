#pragma once
// A scripted transport: answers by address and records every request it was given.

#include "Quillmoor/MoreAppsLoader.hpp"

#include <QNetworkRequest>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillmoor::test {

struct FakeAnswer {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QUrl> finalURL;  // nothing: the response names no final address
    bool isHTTP = true;
    bool fails = false;            // the transport throws, as on a network error
};

class FakeTransport {
public:
    std::map<QString, FakeAnswer> answers;  // by address; an address without one throws

    MoreAppsTransport transport() {
        return [this](const QNetworkRequest& request) -> std::optional<MoreAppsReply> {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            const auto it = answers.find(request.url().toString());
            if (it == answers.end() || it->second.fails) throw std::runtime_error("no route");
            const FakeAnswer& a = it->second;
            return MoreAppsReply{a.body, {a.isHTTP, a.status, a.finalURL, a.headers}};
        };
    }
    std::vector<QNetworkRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QNetworkRequest> requests_;
};

}  // namespace quillmoor::test
