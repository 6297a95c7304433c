#pragma once

#include "Platform/DescribedError.h"

#include <QString>

// The client of the speakers' AlarmClock service that keeps the news
// schedules.
class NewsAlarmClient {
public:
    // The error of every alarm operation.
    class Failure : public DescribedError {
    public:
        enum class Kind { invalid, network, rejected, response, changed };
        explicit Failure(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        QString description() const override;
        const char *what() const noexcept override { return "news alarm failure"; }
        bool operator==(const Failure &other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };
};
