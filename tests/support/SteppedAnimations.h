#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

// While it lives, Qt's animations take their time from it alone: time moves
// only when the test steps it, never with the real clock.
//
//   SteppedAnimations animations;
//   ... start something that animates ...
//   animations.step(40); // 40 ms later, then the events that follow
//
//   animations.advanceBy(40); // 40 ms later, before the events that follow
//   ... look at what the animation did itself ...
//   animations.settle();      // then the events (a window system's answer)
class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    qint64 elapsed() const override { return m_elapsed; }

    void step(int ms)
    {
        advanceBy(ms);
        settle();
    }

    void advanceBy(int ms)
    {
        // Animations started since the last step reach the driver a few
        // posted events later.
        settle();
        m_elapsed += ms;
        advance();
    }

    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

protected:
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};
