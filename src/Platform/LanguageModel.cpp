/*
 * Provides the shared default model, which fails each request with LanguageModelError.
 */
#include "Platform/LanguageModel.h"

LanguageModel &LanguageModel::standard()
{
    static UnavailableLanguageModel model;
    return model;
}

QCoro::Task<QJsonObject> UnavailableLanguageModel::respond(LanguageModelRequest, CancelToken)
{
    throw LanguageModelError(QStringLiteral("No on-device language model is available."));
    // Never reached, but co_return makes this a coroutine, so the error surfaces when the task is
    // awaited.
    co_return QJsonObject();
}
