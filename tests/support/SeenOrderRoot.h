#pragma once

#include "LookKit/FocusRing.h"

#include <QWidget>

// A window whose Tab follows the order its controls are seen in, as the
// panel's does.
class SeenOrderRoot : public QWidget {
protected:
    bool focusNextPrevChild(bool next) override
    {
        return FocusRing::moveFocus(this, next) || QWidget::focusNextPrevChild(next);
    }
};
