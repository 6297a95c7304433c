#pragma once

#include "Platform/LanguageModel.h"
#include "Platform/Tasks.h"

#include <QJsonObject>
#include <QList>

#include <deque>
#include <memory>
#include <optional>

// A scripted language model. Each call takes the next scripted reply: an
// answer, a failure, or a hang that lasts until the call is cancelled or the
// test releases it. Unscripted calls fail. Every request is recorded.
class FakeLanguageModel final : public LanguageModel {
public:
    bool available = true;
    QList<LanguageModelRequest> requests;

    void answer(const QJsonObject &content) { m_script.push_back({Kind::answer, content}); }
    void fail() { m_script.push_back({Kind::fail, {}}); }
    void hang() { m_script.push_back({Kind::hang, {}}); }

    int hangingCalls() const { return int(m_hanging.size()); }
    // Ends the oldest hanging call with `content` as its answer.
    void release(const QJsonObject &content)
    {
        if (m_hanging.empty())
            return;
        auto call = m_hanging.front();
        m_hanging.pop_front();
        call->content = content;
        call->done.fire();
    }

    bool isAvailable() const override { return available; }

    QCoro::Task<QJsonObject> respond(LanguageModelRequest request, CancelToken token) override
    {
        requests.append(request);
        Step step{Kind::fail, {}};
        if (!m_script.empty()) {
            step = m_script.front();
            m_script.pop_front();
        }
        if (step.kind == Kind::answer)
            co_return step.content;
        if (step.kind == Kind::fail)
            throw LanguageModelError(QStringLiteral("scripted failure"));

        auto call = std::make_shared<Hanging>();
        m_hanging.push_back(call);
        auto registration = token.onCancel([call] { call->done.fire(); });
        co_await call->done;
        std::erase(m_hanging, call);
        if (token.isCancelled() || !call->content)
            throw CancellationError();
        co_return *call->content;
    }

private:
    enum class Kind { answer, fail, hang };
    struct Step {
        Kind kind;
        QJsonObject content;
    };
    struct Hanging {
        Latch done;
        std::optional<QJsonObject> content;
    };
    std::deque<Step> m_script;
    std::deque<std::shared_ptr<Hanging>> m_hanging;
};
