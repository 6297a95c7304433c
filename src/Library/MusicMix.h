#pragma once

#include "Platform/Cancellation.h"
#include "Platform/LanguageModel.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One candidate handed to the language model. Only the title, the artist and
// the genres are sent; the id and the artwork stay with the caller.
struct MusicHit {
    QString id;
    QString title;
    QString artist;
    std::optional<QUrl> artwork;
    QStringList genres;
};

// The model's structured answer: a playlist title, a one-line reason and the
// chosen candidate indices in playback order.
struct GeneratedMusicMix {
    QString title;
    QString reason;
    QList<int> indices;

    // The schema the model answers in.
    static GenerationSchema schema();
    // Reads "title" and "reason" as strings and "indices" as an array of
    // integers; throws LanguageModelError when one is missing or of another type.
    static GeneratedMusicMix fromContent(const QJsonObject &content);
};

// Asks the language model to choose and order a short playlist out of the
// candidates. Keeps nothing between calls.
namespace MusicMixComposer {

extern const QString instructions;
constexpr double temperature = 0.3;
constexpr int maximumResponseTokens = 500;

// "Mood: …", then one numbered line per candidate; every text cut to its
// limit in user-perceived characters.
QString prompt(const QString &mood, const QList<MusicHit> &candidates);

// One model request; the model's error, a cancellation or an answer that
// does not fit the schema is thrown unchanged. No retry.
QCoro::Task<GeneratedMusicMix> select(QString mood, QList<MusicHit> candidates, LanguageModel &model,
    CancelToken token = {});

} // namespace MusicMixComposer

namespace MixSelectionRules {

constexpr int maximumCount = 12;

// The indices in range [0, count), each once, in the order given; at most 12.
QList<int> validIndices(const QList<int> &indices, int count);

} // namespace MixSelectionRules
