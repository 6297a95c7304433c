#pragma once

#include "LookKit/PlainButton.h"

#include <QString>

// A kit button in `parent` whose name and label are both `name`, as the
// focus and Tab checks build their windows.
inline PlainButton *namedButton(const QString &name, QWidget *parent)
{
    auto *button = new PlainButton(parent);
    button->setObjectName(name);
    button->setLabelText(name);
    return button;
}
