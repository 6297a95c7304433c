#pragma once

#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

// The shape of a structured answer: a named record of typed properties, in
// the order the model should produce them.
struct GenerationSchema {
    enum class ValueType { string, integer, integerArray };
    struct Property {
        QString name;
        QString description;
        ValueType type = ValueType::string;
    };
    QString typeName;
    QString description; // empty: the record itself carries no description
    QList<Property> properties;
};

struct LanguageModelRequest {
    QString instructions;
    QString prompt;
    GenerationSchema schema;
    bool includeSchemaInPrompt = true;
    double temperature = 1.0;
    int maximumResponseTokens = 0; // 0: the model's own limit
};

// A failed model request, or an answer that does not fit its schema. Never
// shown to the user.
class LanguageModelError : public DescribedError {
public:
    explicit LanguageModelError(QString description) : m_description(std::move(description)) {}
    QString description() const override { return m_description; }
    const char *what() const noexcept override { return "language model error"; }

private:
    QString m_description;
};

// An on-device language model that follows instructions and answers in a
// given schema.
//
// `respond` is called on the main thread and resumes there; an
// implementation does the generation itself off the main thread. Cancelling
// the token ends the wait at once with CancellationError. An adapter to a real
// model must also give up after a time limit of its own (throwing
// LanguageModelError), so that no caller waits forever.
class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    virtual bool isAvailable() const = 0;
    // The answer as generated content: one JSON member per schema property.
    virtual QCoro::Task<QJsonObject> respond(LanguageModelRequest request, CancelToken token) = 0;

    // The model of this platform. No on-device model that follows
    // instructions can be installed here, so it reports itself unavailable.
    static LanguageModel &standard();
};

class UnavailableLanguageModel final : public LanguageModel {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<QJsonObject> respond(LanguageModelRequest request, CancelToken token) override;
};
