#pragma once

#include "LookKit/TabOrder.h"

#include <QWidget>

// A window whose Tab follows the order its controls are seen in, as the
// panel's does.
class SeenOrderRoot : public QWidget {
protected:
    bool focusNextPrevChild(bool next) override
    {
        return TabOrder::moveFocus(this, next) || QWidget::focusNextPrevChild(next);
    }
};
