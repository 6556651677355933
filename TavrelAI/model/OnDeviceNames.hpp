#pragma once
// The local language model: an OpenAI-compatible server the user runs on this computer
// (llama.cpp's server, Ollama, LM Studio…), asked about the person names in one cell at a time.
// Cell texts are personal data, so only a loopback address is ever asked: any other host is
// refused before a request exists. No proxy, no cookies, no cache, no redirects, and answers are
// capped while they arrive.

#include "TavrelAI/NameModel.hpp"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

namespace tavrel {

// Asks the server's chat completions for one cell's names. Blocks its (worker) thread with a
// network manager and event loop of its own; a stop aborts the request in flight.
class LocalServerNameModel final : public NameModel {
public:
    // `base` is an address OnDeviceNames::baseUrl accepted, such as http://127.0.0.1:8080/v1; an
    // empty `model` leaves the choice to the server.
    LocalServerNameModel(QUrl base, QString model);
    NameModelResult names(const NameRequest& request, std::stop_token stop) override;

    // The JSON body of a question.
    static std::string requestBody(const NameRequest& request, const QString& model);
    // The names of an answer's JSON text: the strings of its "names" array (an empty list when
    // it has none); anything but a JSON object is a decoding failure.
    static NameModelResult parseNames(std::u16string_view answer);

private:
    QUrl base_;
    QString model_;
};

// Whether the local model can be asked, the adapter itself, and its warm-up. Lives on the main
// thread; isAvailable() answers from a cache that refresh() renews in the background.
class OnDeviceNames : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString url;    // the server's base; empty: nothing configured
        QString model;  // empty: the first model the server lists
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // The longest wait for the server's model list.
    static constexpr int availabilityTimeoutMs = 2000;

    explicit OnDeviceNames(QObject* parent = nullptr);
    ~OnDeviceNames() override;

    // The settings nameModel/url and nameModel/model; CORVANE_NAME_MODEL_URL, when set and not
    // empty, overrides the address.
    static Configuration configuration(const QSettings& settings);
    // The same from the two settings' values.
    static Configuration configuration(const QString& url, const QString& model);
    // The server's base address when the text names a loopback server over http or https; "/v1"
    // is added when it gives no path and "localhost" is taken as 127.0.0.1 without a look-up.
    static std::optional<QUrl> baseUrl(const QString& configured);
    // Requests the adapter has sent since the program started (for tests: a refusal sends none).
    static long requestsSent();

    // Takes a new configuration and asks the server again when it changed.
    void setConfiguration(const Configuration& configuration);
    const Configuration& currentConfiguration() const { return configuration_; }

    // The last answer of the model list; never blocks.
    bool isAvailable() const { return available_; }
    // The adapter when available, otherwise nothing.
    std::unique_ptr<NameModel> model() const;
    // Asks the server for a one-token answer in the background, so that the first question
    // does not wait for the model to load; the answer is ignored.
    void prewarm();
    // Asks the server's model list again.
    void refresh();

Q_SIGNALS:
    void availabilityChanged(bool available);
    // Each refresh that was not overtaken by a later one ends with this, changed or not.
    void refreshed(bool available);

private:
    void setAvailable(bool available, QString modelId);

    Configuration configuration_;
    std::optional<QUrl> base_;
    bool available_ = false;
    QString modelId_;  // the configured model, or the first the server listed
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* pending_ = nullptr;
};

}  // namespace tavrel
